// The receiving side's operations, shared by its files: set-up and tear-down,
// the start wait and main loop, the sender's items and the received files,
// restart and cancel requests and progress reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "compress/lzw_table.h"
#include "link/byte_slots.h"
#include "link/protocol_items.h"
#include "receive/receiver_state.h"

namespace tarnwick::receive {

inline constexpr int32_t START_RESEND_TENTHS = 40;
inline constexpr int32_t START_LIMIT_TENTHS = 1000;
inline constexpr int32_t DATA_TIMEOUT_TENTHS = 100;
inline constexpr int SILENCE_LIMIT = 3;
inline constexpr int32_t BLOCK_LENGTH_LIMIT = 2048;
inline constexpr int32_t RESTART_STEP_TENTHS = 50;
inline constexpr int RESTART_ATTEMPTS = 5;
using link::REPORT_COPIES;
inline constexpr std::size_t STREAM_BUFFER_BYTES = 8192;

// A block length from the sender, kept within what a block count can hold:
// a sender never asks for more than the receiver proposed.
constexpr uint16_t clamped_block_length(int64_t value) {
    if (value < 1) return 1;
    if (value > BLOCK_LENGTH_LIMIT) return BLOCK_LENGTH_LIMIT;
    return static_cast<uint16_t>(value);
}

// Makes the receiving side's record the source of the display's figures and
// shows the link layer's time-outs as "Sender stopped".
void connect_display();

// 1 on success; 0 (after "Insufficient memory to run") when memory is lacking.
int16_t receiver_setup();
// Deletes what an unfinished transfer left, sets the exit status, shows the
// closing screen; returns the result clamped to 9.
int16_t receiver_teardown(int16_t result);

// The start request's items into the message being built.
void build_start_request();
// Sends the start request until the sender's first frame; 0 when the start
// succeeded, else the result that ends the transfer.
int16_t start_wait();
// Reads the sender's stream until the result is not 0.
int16_t receiver_loop();

// Acts on the items of one sender message; a ReceiveResult (0: go on).
int16_t parse_sender_message(std::string_view items);

// 0 with open_stream open and local_name set; -1 with no stream.
int16_t open_received_file();
// 1 when the open file was completed, 0 when not (or none was open).
int16_t close_received_file(int16_t reason);
// Flushes, cuts to length, dates and closes the current file's hidden file
// (written_name), gives it its local name when it completed, and logs it;
// deletes it when it did not complete. 1 when the file completed.
int16_t finish_received_file(std::FILE* stream, int16_t code, std::string_view remote,
                             int32_t length, const FileStamp* stamp);

// Ends the open file that the transfer's end interrupted: logged as not
// completed with the code of `reason` (a ReceiverEvent; one without a code of
// its own reads "unrecoverable error"), then deleted or kept as its partial
// file.
void abandon_received_file(int16_t reason);
// Logs the file whose start the destination could not take, with the code
// of `reason`; nothing of it was stored.
void log_refused_file(int16_t reason);

// Gives a received file's stream its buffer, sized by the free memory.
void give_stream_buffer(std::FILE* stream);

// Records in file_failure why the latest file operation failed (the first
// failure of a file counts); false, for the caller's own result.
bool note_failure();
// The event of the cancel request after the current file failed: "Not
// enough space" for a full disk, else "File error".
int16_t file_failure_event();

// Byte sinks for link::byte_sink.
int write_file_byte(int byte);
int discard_byte(int byte);
// write_file_byte for many bytes at once: counts them all, writes them all.
bool write_file_run(const uint8_t* bytes, std::size_t length);
// The run form of a sink, for the decompressor put in front of it; none
// for a sink without one.
compress::OutputRun run_form_of(link::SinkOperation sink);

void send_progress_report(bool force, bool with_timeout_flag);
int16_t request_restart(int16_t reason);
int16_t request_cancel(int16_t reason);
// earlier_starts: the start requests sent before the latest one, whose late
// answers are ignored like those to earlier sends of this wait.
int16_t await_restart_answer(int16_t reason, std::span<const int16_t> earlier_starts = {});

}  // namespace tarnwick::receive
