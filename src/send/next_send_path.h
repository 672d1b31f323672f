// Finding the files to send: the walk over the SEND command's specifications,
// the name a file goes by on the line, and the archive-name test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "send/sender_state.h"

namespace tarnwick::send {

// 1 with the path of the next file to send, 0 when the SEND patterns are
// used up. Paths are the pattern's directory part plus the name as found.
int16_t next_send_path(std::string& path);

// The part of path after its last '/'; the whole path when it has none.
std::string wire_name(std::string_view path);

// Sets ENTRY_PRECOMPRESSED when the path ends in an archive extension.
void is_precompressed_name(FileTableEntry& entry);

}  // namespace tarnwick::send
