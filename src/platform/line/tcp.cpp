// TCP streams. Small paced writes must leave at once, so Nagle is off.
#include "platform/line/tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::line {

namespace {

constexpr int CONNECT_TIMEOUT_MS = 10'000;

struct AddrInfoList {
    addrinfo* list = nullptr;
    ~AddrInfoList() {
        if (list) ::freeaddrinfo(list);
    }
};

bool resolve(const HostPort& address, bool passive, AddrInfoList& out, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const int rc = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &out.list);
    if (rc != 0) why = address.host + ":" + address.port + ": " + ::gai_strerror(rc);
    return rc == 0;
}

void tune_stream(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    set_nonblocking(fd);
}

// A non-blocking connect bounded in time.
UniqueFd connect_one(const addrinfo& info) {
    UniqueFd fd(::socket(info.ai_family, info.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         info.ai_protocol));
    if (!fd) return fd;
    if (::connect(fd.get(), info.ai_addr, info.ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) return UniqueFd();
    pollfd entry{fd.get(), POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, CONNECT_TIMEOUT_MS);
    } while (rc < 0 && errno == EINTR);
    int error = rc == 0 ? ETIMEDOUT : 0;
    socklen_t length = sizeof error;
    if (rc > 0) ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        errno = error;
        return UniqueFd();
    }
    return fd;
}

std::unique_ptr<StreamEnd> stream_on(UniqueFd fd, uint32_t speed_factor) {
    tune_stream(fd.get());
    StreamFds fds;
    fds.in_fd = fds.out_fd = fd.get();
    fds.owned_in = std::move(fd);
    return std::make_unique<StreamEnd>(std::move(fds), speed_factor);
}

uint16_t bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

}  // namespace

bool split_host_port(const std::string& text, HostPort& out) {
    std::string host;
    std::string rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        rest = text.substr(colon + 1);
    }
    if (host.empty() || rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = {host, rest};
    return true;
}

std::unique_ptr<StreamEnd> open_tcp_connect(const HostPort& address, uint32_t speed_factor,
                                            std::string& why) {
    AddrInfoList infos;
    if (!resolve(address, false, infos, why)) return nullptr;
    why = "cannot connect to " + address.host + ":" + address.port;
    for (const addrinfo* info = infos.list; info; info = info->ai_next) {
        UniqueFd fd = connect_one(*info);
        if (fd) return stream_on(std::move(fd), speed_factor);
        why = "cannot connect to " + address.host + ":" + address.port + ": " + errno_text();
    }
    return nullptr;
}

std::unique_ptr<TcpListenEnd> TcpListenEnd::open(const HostPort& address, uint32_t speed_factor,
                                                 std::string& why) {
    AddrInfoList infos;
    if (!resolve(address, true, infos, why)) return nullptr;
    why = "cannot listen on " + address.host + ":" + address.port;
    for (const addrinfo* info = infos.list; info; info = info->ai_next) {
        UniqueFd fd(::socket(info->ai_family, info->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             info->ai_protocol));
        const int on = 1;
        if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd && ::bind(fd.get(), info->ai_addr, info->ai_addrlen) == 0 &&
            ::listen(fd.get(), 1) == 0) {
            const uint16_t port = bound_port(fd.get());
            return std::unique_ptr<TcpListenEnd>(
                new TcpListenEnd(std::move(fd), port, speed_factor));
        }
        why = "cannot listen on " + address.host + ":" + address.port + ": " + errno_text();
    }
    return nullptr;
}

TcpListenEnd::TcpListenEnd(UniqueFd listener, uint16_t port, uint32_t speed_factor)
    : m_listener(std::move(listener)),
      m_local_port(port),
      m_speed_factor(speed_factor),
      m_unplugged_pacer(speed_factor) {}

std::size_t TcpListenEnd::receive(std::span<std::byte> into) {
    return m_stream ? m_stream->receive(into) : 0;
}

std::size_t TcpListenEnd::send(std::span<const std::byte> bytes) {
    if (m_stream) return m_stream->send(bytes);
    const std::size_t count = std::min(bytes.size(), m_unplugged_pacer.allowance());
    m_unplugged_pacer.spend(count);
    return count;
}

void TcpListenEnd::set_format(const LineFormat& format) {
    m_format = format;
    m_unplugged_pacer.set_format(format);
    if (m_stream) m_stream->set_format(format);
}

int TcpListenEnd::wait_fd() const {
    return m_stream ? m_stream->wait_fd() : m_listener.get();
}

void TcpListenEnd::pump(int64_t now_ns) {
    if (!m_stream) {
        m_unplugged_pacer.advance(now_ns);
        try_accept();
    }
    if (m_stream) m_stream->pump(now_ns);
}

void TcpListenEnd::try_accept() {
    int fd;
    do {
        fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    m_listener.reset();
    m_stream = stream_on(UniqueFd(fd), m_speed_factor);
    m_stream->set_format(m_format);
}

}  // namespace platform::line
