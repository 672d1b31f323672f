// The byte sources that feed the data stream and the opening of a file to send.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnwick::send {

// Counts the call in file_bytes_read, then yields the open stream's next byte,
// or -1 at its end or on a read error.
int read_file_byte();
// -1 on every call: nothing (more) to send for the current entry.
int end_of_data();

// 0 with the stream open for raw reading and size its length; -1 when it
// cannot be opened (size is then the last directory search's figure).
int16_t open_send_file(std::FILE*& stream, const std::string& path, int32_t& size);

// 1 with the open file's date and time (seconds even), 0 on a system error.
int16_t file_date_time(std::FILE* stream, int16_t& year, int16_t& month, int16_t& day,
                       int16_t& hour, int16_t& minute, int16_t& second);

// Closes link_block.open_stream when it is open.
void close_open_stream();

}  // namespace tarnwick::send
