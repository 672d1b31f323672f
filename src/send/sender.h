// The sending side's operations, shared by its files: the resume points,
// set-up and tear-down, the start wait and main loop, the waits on the
// receiver and its messages, restart answers, file transitions, the file
// table and the data stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "display/transfer_codes.h"
#include "send/sender_state.h"

namespace tarnwick::send {

// The sender's two resume points. Waits nested at any depth (the poll, the
// transmit-buffer flush, the wait for room, the final wait) leave through them
// to send_files; everything that must survive lives in the records, never in
// the calls that are abandoned. They are the only exceptions in the module.

// The transfer ends with a result code.
struct AbortPoint {
    int16_t code = 0;
};

// A start or restart request has been answered: the main loop starts afresh.
struct RestartPoint {};

// The receiver's final answer ends a transfer that no cancel touched with
// display::TRANSFER_COMPLETE; the ending turns it into TRANSFER_OK.
[[noreturn]] inline void reach_abort_point(display::TransferResult code) {
    throw AbortPoint{code};
}
[[noreturn]] inline void reach_restart_point() {
    throw RestartPoint{};
}

// The sender's records for one transfer: taking them, their starting values,
// and giving them back with the last display.

// Bytes of the records the set-up takes besides the file table.
inline constexpr uint32_t LINK_BLOCK_BYTES = 302;
inline constexpr uint32_t SENDER_STATE_BYTES = 64;
inline constexpr uint32_t TRANSMIT_BUFFER_BYTES = 1024;

// Makes the sending side's records the source of the display's figures.
void connect_display();

// 1 with the records taken and the first display made; 0 when memory is short
// ("Insufficient memory to run" printed, exit status 1).
int16_t sender_setup(uint16_t file_count, int32_t total_bytes);

// The starting values of a transfer, set after the set-up.
void set_initial_values(uint16_t file_count, int32_t total_bytes);

// Stops transmission, frees the records, sets the exit status and makes the
// last display.
void sender_teardown(int16_t result);

// The sender's two phases between set-up and ending: the wait for the start
// request and the main loop that streams blocks and file transitions.

// Waits up to 600 tenths for the start request. Never returns: the answered
// request reaches the restart point, Esc the abort point with
// TRANSFER_USER_CANCELLED, silence with TRANSFER_NO_RESPONSE.
[[noreturn]] void wait_for_start_request();

// Streams data without end; the transfer ends only through a resume point.
[[noreturn]] void run_main_loop(uint16_t file_count, int32_t total_bytes);

// The sender's waits on the receiver: for room in the file table and for the
// final answer after the end or cancel message; and the periodic poll that
// every wait of the sender calls.

// Reads the receiver's messages, the Esc key, the carrier and the silence
// limit; returns, or leaves through a resume point.
void poll_link();

// Sends the message under construction with the inquiry 'I', begins a new 'C'
// message and waits, without sending data, until an entry has left the table.
void wait_for_room();

// Sends the message under construction (the end message, or the cancel
// message) and waits for the receiver's final answer, sending the message
// again whenever the receiver flags a silence. Never returns.
[[noreturn]] void await_final_answer(bool end_message);

// Picking the receiver's messages out of the receive ring and acting on them.

// Drains the receive ring; a complete, valid, new message is acted on at once,
// which may leave through either resume point.
void scan_receiver_messages();

// text: type byte, length byte, sequence byte, items (without the check).
void parse_receiver_message(std::string_view text);

// Answering a start or restart request and putting the data stream where the
// receiver asks for it.

// Discards everything queued, answers with an 'R' message (sequence 0, always
// CRC-16) and resumes at file_number and offset. Never returns: it ends at
// the restart point, or at the abort point with TRANSFER_MESSAGE_FORMAT (no
// such file in the table) or TRANSFER_ERROR_LIMIT (the same request too many
// times in a row).
[[noreturn]] void answer_restart_request(int16_t file_number, uint32_t offset,
                                         int16_t request_sequence);

// Puts a fresh compressor in front of the file reader; true when it is in.
bool install_compressor();
// Marks the open entry when the ratio watch gave up on its data.
void note_abandoned_compression();

// Stopping the sender's stream for a restart answer without leaving the line
// on a lone 0x01.

// Lets the transmitter go on until the last byte on the line is not 0x01,
// then stops it. Gives up (and stops at once) while the transmitter is held
// or after a short wait. txbuf_reset follows.
void stop_stream_clear_of_escape();

// The file transition: closing a file's data, aborting failed files, finding,
// opening and announcing the next file, or ending or cancelling the transfer.

// Files above this size may be sent compressed.
inline constexpr int32_t COMPRESS_MIN_SIZE = 4000;
// The start of a file that the coder tries in memory before it is chosen.
inline constexpr std::size_t COMPRESS_SAMPLE_BYTES = 4096;

// Returns after the next file has been announced; leaves through a resume
// point instead when the transfer ends or is cancelled.
void advance_file(uint16_t file_count, int32_t total_bytes);

// The table of files in flight: acknowledgement marks, refusals, and the
// retiring of acknowledged entries from its front into the transfer log.

// Clears entry 0 to the start negotiation (file number 0, all else empty).
void clear_start_entry();

// The entry the sender is on. Between the end of a file and the choice of the
// next one current_index is one past last_index, which may be one past the
// table's end; everything reached from a poll uses this index instead.
int16_t current_entry_index();
FileTableEntry& current_entry();

// Marks every entry below file number n as acknowledged.
void mark_acknowledged(int32_t n);

// Gives the entries with file_number the result TRANSFER_REMOTE_CANCELLED
// (refused by the remote).
void mark_refused(int32_t file_number);

// Logs and removes entries from the front: all of them when final is set,
// else acknowledged ones while the entry before the current one stays.
void retire_entries(bool final);

// True when every file of the table is acknowledged.
bool all_files_acknowledged();

// Notes, for the files whose closing items were queued, the transmit buffer
// that has just been handed over with them.
void note_closings_handed_over();

// At a failed end with result `code`: every file whose data did not all
// leave takes that result, the cancel reason the screen shows. Called before
// the transmitter is stopped.
void mark_unfinished_entries(uint8_t code);

// Finding the files to send: the walk over the SEND command's specifications,
// the name a file goes by on the line, and the archive-name test.

// 1 with the path of the next file to send, 0 when the SEND patterns are
// used up. Paths are the pattern's directory part plus the name as found.
int16_t next_send_path(std::string& path);
// Keeps a path taken by next_send_path for its next call: the file it names
// has no place in the table yet.
void hold_send_path(std::string path);

// The part of path after its last '/'; the whole path when it has none.
std::string wire_name(std::string_view path);

// Sets ENTRY_PRECOMPRESSED when the path ends in an archive extension.
void is_precompressed_name(FileTableEntry& entry);

// The byte sources that feed the data stream and the opening of a file to send.

// Counts the call in file_bytes_read, then yields the open stream's next byte,
// or -1 at its end or on a read error.
int read_file_byte();
// read_file_byte for many bytes at once, for the compressor in front of it;
// counts nothing (the compressor keeps the count). 0 at the end.
std::size_t read_file_run(uint8_t* into, std::size_t room);
// -1 on every call: nothing (more) to send for the current entry.
int end_of_data();

// 0 with the stream open for raw reading and size its length; -1 when it
// cannot be opened (size is then the last directory search's figure).
int16_t open_send_file(std::FILE*& stream, const std::string& path, int32_t& size);
// The entry result of a file that open_send_file could not open: gone since
// it was counted (a reason of the log's own), or there and unreadable.
uint8_t open_failure_result(const std::string& path);

// 1 with the open file's date and time (seconds even), 0 on a system error.
int16_t file_date_time(std::FILE* stream, int16_t& year, int16_t& month, int16_t& day,
                       int16_t& hour, int16_t& minute, int16_t& second);

// Closes link_block.open_stream when it is open.
void close_open_stream();

// The data stream: data bytes and block trailers written straight into the
// transmit buffer with their running checks.

// 1 when the current block is full, 0 when the byte source ended first.
int16_t fill_block();

// Closes a full block: sequence number (the message counter's next value)
// and check, each byte doubled when it is 0x01.
void write_block_trailer();

}  // namespace tarnwick::send
