// What stands behind each COM port: TARNWK_COM1..TARNWK_COM4 name a host
// line end (a tty device path, "stdio", "tcp:HOST:PORT", "tcp-listen:HOST:PORT",
// "dosbox:HOST:PORT", "dosbox-listen:HOST:PORT", "telnet:HOST:PORT",
// "fd:N", "telnet-fd:N", "telnet-stdio", "cable:PATH"); unset, COMn is
// /dev/ttyS(n-1).
#pragma once

#include <memory>

#include "platform/line/line_end.h"

namespace platform::line {

// Opens the line end behind COM port com_number (1..4). Null when it cannot
// be opened; the reason has then been written to standard error in one line.
std::unique_ptr<LineEnd> open_com_line(int com_number);

// Called by a program's host entry before its output begins (--help and
// --version aside): when a COM port is mapped to "stdio", standard output
// becomes the line and the program's own output is sent to standard error
// from here on; when it is a connection handed over, no standard stream that
// is the connection is written to.
void prepare_host_streams();

// True when a COM port is mapped to "stdio" (the screen is then standard error).
bool stdio_is_line();

// True when a COM port is a connection handed over by a board (fd:N,
// telnet-fd:N, telnet-stdio): the program then runs unattended.
bool connection_handed();

}  // namespace platform::line
