// The sending side's records: the sender's state for one transfer with its
// table of files in flight, and the sender-wide values the display reads.
// All that must survive a jump to a resume point lives here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos/dos.h"

namespace tarnwick::send {

inline constexpr int16_t FILE_TABLE_MAX = 30;
inline constexpr uint16_t FILE_TABLE_ENTRY_BYTES = 96;
inline constexpr int16_t MIN_BLOCK_LENGTH = 128;
inline constexpr int16_t MAX_BLOCK_LENGTH = 2048;
inline constexpr int32_t START_WAIT_TENTHS = 600;
inline constexpr int16_t MAX_REPEATED_RESTARTS = 25;
inline constexpr int32_t SEND_FILE_BUFFER_BYTES = 8192;

// FileTableEntry flags.
inline constexpr uint8_t ENTRY_ACKNOWLEDGED = 1;
inline constexpr uint8_t ENTRY_COMPRESSED = 2;
inline constexpr uint8_t ENTRY_PRECOMPRESSED = 4;
// The ratio watch gave up on this entry's data: a restart into it sends the
// rest uncompressed, and a resend from its start does not compress it again.
inline constexpr uint8_t ENTRY_COMPRESSION_ABANDONED = 8;
// All of the entry's data and the items that close them have been queued for
// the transmitter since the last restart into or before it.
inline constexpr uint8_t ENTRY_DATA_QUEUED = 16;

struct FileTableEntry {
    int16_t file_number = 0;
    uint8_t flags = 0;
    uint8_t result = 0;  // a display::TransferResult: TRANSFER_OK, or why the file failed
    int32_t size = 0;
    int32_t sizes_before = 0;
    int32_t bytes_before = 0;
    // The transmit buffer (its hand-over number) that holds the end of the
    // items closing the entry's data; 0 while not yet handed over.
    uint32_t closed_in_buffer = 0;
    std::string path;  // as found on disk
};

// The receiver's message being assembled between calls of the scanner.
struct MessageScanner {
    std::array<uint8_t, 96> buffer{};
    int16_t position = 0;
    // 0 idle, -1 type byte next, -2 length byte next, k > 0 bytes still to come.
    int16_t counter = 0;
};

// The SEND command's specifications and the directory search through them.
struct SendPathCursor {
    std::vector<std::string> specs;
    // What each specification matched when the SEND command counted the
    // files (names and sizes); none when nothing was handed over.
    std::vector<std::vector<platform::dos::FindData>> counted;
    int32_t spec_index = -1;  // before the first entry
    bool searching = false;   // the search of specs[spec_index] may yield more
    std::string directory;    // directory part of the current specification
    platform::dos::FindData found;
    // Names the current specification's search has found again, and the
    // next of its counted files to look at once that search is over.
    std::unordered_set<std::string> found_again;
    std::size_t next_counted = 0;
    // A path taken for a file that has no place in the table yet: it stays
    // here through a restart answered while the sender waits for room.
    std::optional<std::string> held;
};

struct SenderState {
    int16_t current_index = 0;
    int16_t open_index = 0;
    int16_t last_index = 0;
    int16_t capacity = 0;
    int16_t receiver_decompresses = 0;
    uint16_t file_count = 0;
    int32_t total_bytes = 0;
    int32_t file_position = 0;
    int16_t requested_check = 2;
    int32_t last_heard = 0;  // tick count
    int16_t last_sequence = -1;
    int16_t remote_cancel = 0;
    int16_t start_received = 0;
    int16_t repeat_file = -1;
    int32_t repeat_offset = -1;
    int16_t repeat_count = 0;
    int16_t resend_requested = 0;
    // The end or cancel message has gone out (and no restart has been
    // answered since): only now does the receiver's final answer count.
    int16_t final_message_sent = 0;
    // That message was the end message: every file's data had gone out.
    int16_t end_message_sent = 0;
    // Files logged as not completed; the transfer is then no success.
    int16_t files_not_completed = 0;
    // Copies of the receiver's final answer read; 0 until it has been acted on.
    int16_t final_copies = 0;

    // Bytes taken from the current file, the call that found the end included.
    int32_t file_bytes_read = 0;
    // The FileTable: capacity + 1 entries while a transfer runs.
    std::vector<FileTableEntry> file_table;
    // The two transmit buffers the double buffer fills and sends.
    std::array<std::unique_ptr<uint8_t[]>, 2> tx_buffers;
    MessageScanner scanner;
    SendPathCursor paths;
};

extern SenderState sender_state;

}  // namespace tarnwick::send
