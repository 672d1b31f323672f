// Standard output as the module writes it (DOS handle 1). The module leaves
// some messages without a newline; on a terminal the shell's prompt would
// then follow on the same line, so at exit such a line is ended there. To a
// pipe or a file the bytes stay exactly as written.
#pragma once

namespace platform::dos {

// Puts a stream in place of stdout that writes to descriptor 1 as before and
// remembers whether its last byte ended a line; registers the exit step that
// ends an open line on a terminal. Called first thing at program start.
void take_standard_output();

}  // namespace platform::dos
