// A caller's connection handed over by a board that runs the program as its
// external protocol: "fd:N" (descriptor N, raw), "telnet-fd:N" (telnet on
// it) and "telnet-stdio" (telnet on standard input and output). Nothing but
// the line may then be written to the connection: the program's output that
// would land there goes to the controlling terminal, or nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line_end.h"

namespace platform::line {

// Whether name is one of the handed line ends.
bool is_handed_line(std::string_view name);

// The line end for a handed name; null with why when it cannot be used.
std::unique_ptr<LineEnd> open_handed_line(const std::string& name, uint32_t speed_factor,
                                          std::string& why);

// Called at program start for a handed line: standard input and output (for
// telnet-stdio) are kept as the line's, and every standard stream that is
// the connection is pointed elsewhere.
bool hand_over_connection(const std::string& name, std::string& why);

}  // namespace platform::line
