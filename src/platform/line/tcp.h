// TCP line ends (socket_end.h): "tcp:HOST:PORT", "dosbox:HOST:PORT" and
// "telnet:HOST:PORT" connect, retrying while nothing listens there yet;
// "tcp-listen:HOST:PORT" and "dosbox-listen:HOST:PORT" listen and take the
// first peer that connects (one only). An address that cannot be resolved
// or bound fails at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/socket_end.h"

namespace platform::line {

struct HostPort {
    std::string host;
    std::string port;
};
// Splits "HOST:PORT" (a bracketed IPv6 host allowed, a port 0..65535);
// false when malformed.
bool split_host_port(const std::string& text, HostPort& out);

enum class WireKind : uint8_t { Raw, Dosbox, Telnet };
std::unique_ptr<WireCodec> make_codec(WireKind kind);

// The emulated time between two rounds of connect attempts.
inline constexpr int64_t CONNECT_RETRY_NS = 500'000'000;

std::unique_ptr<SocketEnd> open_socket_connect(const HostPort& address, WireKind kind,
                                               uint32_t speed_factor, const std::string& label,
                                               std::string& why);
std::unique_ptr<SocketEnd> open_socket_listen(const HostPort& address, WireKind kind,
                                              uint32_t speed_factor, std::string& why);

}  // namespace platform::line
