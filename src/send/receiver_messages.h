// Picking the receiver's messages out of the receive ring and acting on them.
#pragma once

#include <string_view>

namespace tarnwick::send {

// Drains the receive ring; a complete, valid, new message is acted on at once,
// which may leave through either resume point.
void scan_receiver_messages();

// text: type byte, length byte, sequence byte, items (without the check).
void parse_receiver_message(std::string_view text);

}  // namespace tarnwick::send
