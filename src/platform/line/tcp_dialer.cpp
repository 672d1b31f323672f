// Non-blocking connects, retried.
#include "platform/line/tcp_dialer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::line {

// Walks a list of resolved addresses with one non-blocking socket at a time. The caller keeps
// calling poll(), which starts an attempt, checks the one in progress or waits out the retry time,
// and returns an empty descriptor until a connect succeeds. start_attempt() and poll() report
// failures to fail(), which moves on to the next address and closes a round. The interval is
// raised to at least 1 ms, so a failed round ends the loop in poll().
TcpDialer::TcpDialer(std::vector<SocketAddress> addresses, int64_t retry_ns)
    : m_addresses(std::move(addresses)), m_retry_ns(std::max<int64_t>(retry_ns, 1'000'000)) {}

UniqueFd TcpDialer::poll(int64_t now_ns) {
    if (m_addresses.empty()) return UniqueFd();
    // Each pass either connects, waits, or fails one address; a round that
    // fails them all sets a retry time and ends the loop.
    for (std::size_t pass = 0; pass <= m_addresses.size(); ++pass) {
        // With two addresses that refuse at once, passes 0 and 1 fail them and pass 2 returns here
        // on the retry time.
        if (!m_attempt) {
            if (now_ns < m_retry_at_ns) return UniqueFd();
            UniqueFd connected = start_attempt(now_ns);
            if (connected) return connected;
            if (!m_attempt) continue;
        }
        if (!m_attempt_since) m_attempt_since = now_ns;
        pollfd entry{m_attempt.get(), POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&entry, 1, 0);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            if (now_ns - *m_attempt_since < ATTEMPT_NS) return UniqueFd();
            fail(ETIMEDOUT, now_ns);
            continue;
        }
        // Writability means the connect has ended, well or badly; SO_ERROR tells which.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_attempt.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0) {
            m_attempt_since.reset();
            return std::move(m_attempt);
        }
        fail(error, now_ns);
    }
    return UniqueFd();
}

UniqueFd TcpDialer::start_attempt(int64_t now_ns) {
    const SocketAddress& target = m_addresses[m_next];
    UniqueFd fd(::socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        fail(errno, now_ns);
        return UniqueFd();
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        fail(errno, now_ns);
        return UniqueFd();
    }
    m_attempt = std::move(fd);
    m_attempt_since.reset();
    return UniqueFd();
}

void TcpDialer::fail(int error, int64_t now_ns) {
    m_attempt.reset();
    m_attempt_since.reset();
    m_failure = std::strerror(error);
    // With retry_ns 500'000'000, a last failure at 2 s allows the next round at 2.5 s.
    if (++m_next < m_addresses.size()) return;
    m_next = 0;
    ++m_failed_rounds;
    m_retry_at_ns = now_ns + m_retry_ns;
}

}  // namespace platform::line
