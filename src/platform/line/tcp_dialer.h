// Connecting to a TCP address that may not be listening yet: every resolved
// address is tried in turn without blocking, and after a round in which all
// failed the next round starts a retry interval later. The module's own
// waits decide how long that goes on: the line end closes when the port is
// released.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/fd_io.h"

namespace platform::line {

struct SocketAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

class TcpDialer {
public:
    // An attempt that neither succeeds nor fails in this time is given up.
    static constexpr int64_t ATTEMPT_NS = 5'000'000'000;

    TcpDialer(std::vector<SocketAddress> addresses, int64_t retry_ns);

    // Moves the attempts on to now_ns; a connected socket once one succeeded.
    UniqueFd poll(int64_t now_ns);
    // Rounds in which every address failed, and why the last attempt did.
    int failed_rounds() const { return m_failed_rounds; }
    const std::string& failure() const { return m_failure; }

private:
    UniqueFd start_attempt(int64_t now_ns);
    void fail(int error, int64_t now_ns);

    std::vector<SocketAddress> m_addresses;
    int64_t m_retry_ns;
    std::size_t m_next = 0;
    UniqueFd m_attempt;
    std::optional<int64_t> m_attempt_since;
    int64_t m_retry_at_ns = 0;
    int m_failed_rounds = 0;
    std::string m_failure;
};

}  // namespace platform::line
