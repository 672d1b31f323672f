// Resolving and opening TCP line ends.
#include "platform/line/tcp.h"

#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include "platform/line/dosbox_codec.h"
#include "platform/line/telnet_codec.h"

namespace platform::line {

namespace {

// Turns a "host:port" text into a line end on a TCP connection. split_host_port cuts the text,
// resolve looks the address up, and make_codec picks the wire format. The connecting side hands
// every resolved address to a TcpDialer, which SocketEnd polls later from pump; the listening side
// binds here and passes on the open socket. Both return null with why filled on failure, and
// AddrInfoList frees the lookup result on every way out.
struct AddrInfoList {
    addrinfo* list = nullptr;
    ~AddrInfoList() {
        if (list) ::freeaddrinfo(list);
    }
};

std::string shown(const HostPort& address) {
    return address.host + ":" + address.port;
}

bool resolve(const HostPort& address, bool passive, AddrInfoList& out, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the lookup may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const int rc = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &out.list);
    if (rc != 0) why = shown(address) + ": " + ::gai_strerror(rc);
    return rc == 0;
}

}  // namespace

bool split_host_port(const std::string& text, HostPort& out) {
    std::string host;
    std::string rest;
    if (!text.empty() && text.front() == '[') {
        // Brackets keep the colons of an IPv6 host apart from the port: "[::1]:5000" gives "::1"
        // and "5000".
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
    // The length and digit tests come before std::stoul, which would throw on text it cannot
    // convert. Port 0 passes here; only the connecting side refuses it.
    if (host.empty() || rest.empty() || rest.size() > 5 ||
        rest.find_first_not_of("0123456789") != std::string::npos || std::stoul(rest) > 65535)
        return false;
    out = {host, rest};
    return true;
}

std::unique_ptr<WireCodec> make_codec(WireKind kind) {
    switch (kind) {
        case WireKind::Dosbox:
            return std::make_unique<DosboxCodec>();
        case WireKind::Telnet:
            return std::make_unique<TelnetCodec>();
        case WireKind::Raw:
            break;
    }
    return std::make_unique<RawCodec>();
}

std::unique_ptr<SocketEnd> open_socket_connect(const HostPort& address, WireKind kind,
                                               uint32_t speed_factor, const std::string& label,
                                               std::string& why) {
    unsigned long port = 0;
    const auto [rest, error] =
        std::from_chars(address.port.data(), address.port.data() + address.port.size(), port);
    if (error != std::errc() || rest != address.port.data() + address.port.size() || port == 0 ||
        port > 65535) {
        why = shown(address) + ": not a port to connect to (1..65535)";
        return nullptr;
    }
    AddrInfoList infos;
    if (!resolve(address, false, infos, why)) return nullptr;
    std::vector<SocketAddress> targets;
    for (const addrinfo* info = infos.list; info; info = info->ai_next) {
        SocketAddress target;
        // Copied out because the lookup list is freed on return, while the dialer goes on using
        // the targets.
        std::memcpy(&target.address, info->ai_addr, info->ai_addrlen);
        target.length = info->ai_addrlen;
        target.family = info->ai_family;
        targets.push_back(target);
    }
    // The retry pause shrinks with the emulated clock: at factor 4 it takes a quarter of the host
    // time.
    const int64_t retry_ns = CONNECT_RETRY_NS / (speed_factor ? speed_factor : 1);
    return std::make_unique<SocketEnd>(make_codec(kind), TcpDialer(std::move(targets), retry_ns),
                                       label.empty() ? shown(address) : label, speed_factor);
}

std::unique_ptr<SocketEnd> open_socket_listen(const HostPort& address, WireKind kind,
                                              uint32_t speed_factor, std::string& why) {
    AddrInfoList infos;
    if (!resolve(address, true, infos, why)) return nullptr;
    // Covers an empty address list. It also stays set on success, so callers must go by the
    // returned pointer, not by why.
    why = "cannot listen on " + shown(address);
    for (const addrinfo* info = infos.list; info; info = info->ai_next) {
        // Non-blocking, because SocketEnd calls accept from its pump, which must not stall without
        // a peer. A candidate that fails to bind or listen is closed as fd goes out of scope, and
        // the next address is tried.
        UniqueFd fd(::socket(info->ai_family, info->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             info->ai_protocol));
        const int on = 1;
        // Has to be set before bind, so that connections lingering from an earlier run do not keep
        // the port taken.
        if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd && ::bind(fd.get(), info->ai_addr, info->ai_addrlen) == 0 &&
            ::listen(fd.get(), 1) == 0)
            return std::make_unique<SocketEnd>(make_codec(kind), std::move(fd), speed_factor);
        why = "cannot listen on " + shown(address) + ": " + errno_text();
    }
    return nullptr;
}

}  // namespace platform::line
