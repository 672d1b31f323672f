// Reading the file being sent. The count is raised before the read, so the call
// that finds the end is counted too; the main loop takes that one back.
#include "send/sender.h"

#include <algorithm>

#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "send/sender_state.h"
#include "settings/log.h"

namespace tarnwick::send {

namespace {

// Memory kept free besides the stream buffer.
constexpr uint32_t BUFFER_RESERVE_BYTES = 1024;

// Sizes the stream buffer to leave the reserve free where it can. With 1500 bytes free and the
// full buffer out of reach, the result is 476; at 1024 or less it is 1, so the size is never zero.
std::size_t stream_buffer_bytes() {
    const uint32_t free_bytes = platform::dos::free_memory();
    if (free_bytes > SEND_FILE_BUFFER_BYTES + BUFFER_RESERVE_BYTES) return SEND_FILE_BUFFER_BYTES;
    return free_bytes > BUFFER_RESERVE_BYTES ? free_bytes - BUFFER_RESERVE_BYTES : 1;
}

}  // namespace

int read_file_byte() {
    ++sender_state.file_bytes_read;
    std::FILE* stream = link::link_block.open_stream;
    if (stream == nullptr) return -1;
    const int byte = std::fgetc(stream);
    // End of file and a read error look alike here; close_ended_file tells them apart with ferror
    // on the stream, which must still be open then.
    return byte == EOF ? -1 : byte;
}

// Unlike read_file_byte, this leaves file_bytes_read alone, so the caller has to account for the
// bytes.
std::size_t read_file_run(uint8_t* into, std::size_t room) {
    std::FILE* stream = link::link_block.open_stream;
    if (stream == nullptr) return 0;
    return std::fread(into, 1, room, stream);
}

int end_of_data() {
    return -1;
}

int16_t open_send_file(std::FILE*& stream, const std::string& path, int32_t& size) {
    size = static_cast<int32_t>(sender_state.paths.found.size);
    stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) return -1;
    size = static_cast<int32_t>(std::max<int64_t>(platform::dos::file_length(stream), 0));
    // The buffer must be set before the first read from the stream.
    std::setvbuf(stream, nullptr, _IOFBF, stream_buffer_bytes());
    return 0;
}

// Meant for use after a failed open: a fresh search separates a missing file from one that is
// there but cannot be opened.
uint8_t open_failure_result(const std::string& path) {
    platform::dos::FindData found;
    if (!platform::dos::find_first(path, 0, found)) return settings::LOG_REASON_NOT_FOUND;
    return display::TRANSFER_OPEN_ERROR;
}

int16_t file_date_time(std::FILE* stream, int16_t& year, int16_t& month, int16_t& day,
                       int16_t& hour, int16_t& minute, int16_t& second) {
    uint16_t date = 0;
    uint16_t time = 0;
    if (!platform::dos::get_file_date_time(stream, date, time)) return 0;
    // For example, date 7887 gives 15 + 1980 = 1995, month 246 % 16 = 6 and day 15.
    year = static_cast<int16_t>(date / 512 + 1980);
    month = static_cast<int16_t>((date / 32) % 16);
    day = static_cast<int16_t>(date % 32);
    hour = static_cast<int16_t>(time / 2048);
    minute = static_cast<int16_t>((time / 32) % 64);
    // The word holds seconds halved, so a stored 15 gives 30.
    second = static_cast<int16_t>((time % 32) * 2);
    return 1;
}

void close_open_stream() {
    if (link::link_block.open_stream == nullptr) return;
    std::fclose(link::link_block.open_stream);
    // Clearing the pointer makes a second call harmless and lets the read functions see that no
    // file is open.
    link::link_block.open_stream = nullptr;
}

}  // namespace tarnwick::send
