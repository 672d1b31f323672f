// The socket line end. A wake-up's write must leave at once, so Nagle is off.
#include "platform/line/socket_end.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace platform::line {

namespace {

constexpr ModemInputs NO_CARRIER{false, false, false, false};

bool same_outputs(ModemOutputs a, ModemOutputs b) {
    return a.dtr == b.dtr && a.rts == b.rts && a.brk == b.brk;
}

}  // namespace

SocketEnd::SocketEnd(std::unique_ptr<WireCodec> codec, TcpDialer dialer, std::string label,
                     uint32_t speed_factor)
    : m_codec(std::move(codec)),
      m_dialer(std::make_unique<TcpDialer>(std::move(dialer))),
      m_label(std::move(label)),
      m_out(speed_factor) {
    set_format({START_SPEED_BPS, 8, Parity::None, 1});
}

SocketEnd::SocketEnd(std::unique_ptr<WireCodec> codec, UniqueFd listener, uint32_t speed_factor)
    : m_codec(std::move(codec)), m_listener(std::move(listener)), m_out(speed_factor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_local_port = ntohs(address.ss_family == AF_INET
                                 ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                                 : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    set_format({START_SPEED_BPS, 8, Parity::None, 1});
}

SocketEnd::SocketEnd(std::unique_ptr<WireCodec> codec, HandedConnection handed,
                     uint32_t speed_factor)
    : m_codec(std::move(codec)),
      m_in_fd(handed.in_fd),
      m_out_fd(handed.out_fd),
      m_handed(true),
      m_terminal(std::move(handed.terminal)),
      m_out(speed_factor) {
    set_format({START_SPEED_BPS, 8, Parity::None, 1});
    ignore_sigpipe();
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    if (::getsockopt(m_out_fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length) == 0 && !nodelay) {
        m_nodelay_found = nodelay;
        const int on = 1;
        ::setsockopt(m_out_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
}

SocketEnd::~SocketEnd() {
    if (m_handed) give_back();
}

// The codec's last words go out (waiting a little for room), then the
// options are as they were found; the descriptors stay open.
void SocketEnd::give_back() {
    if (m_state == State::Connected) {
        encode_waiting();
        m_codec->finish(m_wire);
        while (!m_wire.empty()) {
            pollfd entry{m_out_fd, POLLOUT, 0};
            if (::poll(&entry, 1, LAST_WORDS_WAIT_MS) <= 0 || write_wire().closed) break;
        }
    }
    if (m_nodelay_found >= 0)
        ::setsockopt(m_out_fd, IPPROTO_TCP, TCP_NODELAY, &m_nodelay_found, sizeof m_nodelay_found);
    m_state = State::Closed;
}

std::size_t SocketEnd::receive(std::span<std::byte> into) {
    if (m_in.empty()) fill();
    return take_received(m_in, into, m_errors);
}

LineErrors SocketEnd::take_errors() {
    const LineErrors errors = m_errors;
    m_errors = {};
    return errors;
}

std::size_t SocketEnd::send(std::span<const std::byte> bytes) {
    // A peer that does not read stops the UART, with a wake-up's worth held.
    if (m_state == State::Connected && m_wire.size() >= PacedWriter::IN_FLIGHT_BYTES) {
        if (m_deaf_since_ns < 0) m_deaf_since_ns = m_now_ns;
        const int64_t limit_ns = DEAF_PEER_NS / std::max<uint32_t>(m_out.speed_factor(), 1);
        if (m_now_ns - m_deaf_since_ns < limit_ns) return 0;
        return bytes.size();
    }
    m_deaf_since_ns = -1;
    const std::size_t count = m_out.accept(bytes);
    write_out(false);
    return count;
}

void SocketEnd::write_out(bool all) {
    if (m_state != State::Connected) {
        m_out.discard();
        return;
    }
    if (all || m_out.due()) encode_waiting();
    flush();
}

void SocketEnd::encode_waiting() {
    if (m_out.pending() == 0) return;
    m_codec->encode(m_out.waiting(), m_wire);
    m_out.taken(m_out.pending());
}

void SocketEnd::set_format(const LineFormat& format) {
    m_out.set_format(format);
    m_read_gate.set_char_time(char_time_ns(format, m_out.speed_factor()));
}

void SocketEnd::set_outputs(ModemOutputs outputs) {
    if (same_outputs(outputs, m_outputs)) return;
    m_outputs = outputs;
    if (m_state != State::Connected) return;
    // The data sent before the change goes before it, as on a wire.
    encode_waiting();
    m_codec->outputs_changed(outputs, m_wire);
    flush();
}

ModemInputs SocketEnd::inputs() const {
    return m_state == State::Connected ? m_codec->far_inputs() : NO_CARRIER;
}

bool SocketEnd::present_format(LineFormat& format) const {
    format = {START_SPEED_BPS, 8, Parity::None, 1};
    return true;
}

int SocketEnd::wait_fd() const {
    if (m_state == State::Waiting) return m_listener.get();
    // While bytes wait here the UART's own character time wakes the machine.
    if (m_state == State::Connected && m_in.empty()) return m_in_fd;
    return -1;
}

void SocketEnd::pump(int64_t now_ns) {
    m_now_ns = now_ns;
    m_out.advance(now_ns);
    m_read_gate.advance(now_ns);
    if (m_state == State::Waiting) {
        // Taken into use one pump after it came, so the UART sees the
        // carrier rise as a change of its modem inputs.
        if (m_handed) {
            take_connection();
        } else if (m_dialed) {
            connect_up(std::move(m_dialed));
        } else if (m_dialer) {
            dial(now_ns);
        } else {
            accept_peer();
        }
    }
    write_out(false);
    if (m_state != State::Connected) return;
    if (m_in.empty()) fill();
}

void SocketEnd::dial(int64_t now_ns) {
    m_dialed = m_dialer->poll(now_ns);
    if (m_dialer->failed_rounds() == 0 || m_wait_reported) return;
    m_wait_reported = true;
    std::fprintf(stderr, "tarnwick: %s: %s; trying again while the transfer waits to start\n",
                 m_label.c_str(), m_dialer->failure().c_str());
}

void SocketEnd::accept_peer() {
    int fd;
    do {
        fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    // One peer only: later ones are refused.
    m_listener.reset();
    m_dialed.reset(fd);
}

void SocketEnd::connect_up(UniqueFd socket) {
    // A write to a peer that has gone must be an error, not the end of us.
    ignore_sigpipe();
    m_socket = std::move(socket);
    m_dialer.reset();
    const int on = 1;
    ::setsockopt(m_socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    set_nonblocking(m_socket.get());
    m_in_fd = m_out_fd = m_socket.get();
    take_connection();
}

void SocketEnd::take_connection() {
    m_state = State::Connected;
    m_codec->start(m_outputs, m_wire);
    flush();
}

// A handed descriptor may be blocking: polled first, written a little at a
// time.
IoResult SocketEnd::write_wire() {
    if (!m_handed) return write_front(m_out_fd, m_wire);
    if (!fd_ready(m_out_fd, POLLOUT)) return {};
    const std::size_t count = std::min(m_wire.size(), HANDED_WRITE_BYTES);
    const IoResult result = write_fd(m_out_fd, std::span(m_wire).first(count));
    if (!result.closed)
        m_wire.erase(m_wire.begin(), m_wire.begin() + static_cast<std::ptrdiff_t>(result.count));
    return result;
}

IoResult SocketEnd::read_wire(std::span<std::byte> into) {
    if (m_handed && !fd_ready(m_in_fd, POLLIN)) return {};
    return read_fd(m_in_fd, into);
}

void SocketEnd::flush() {
    if (m_state != State::Connected || m_wire.empty()) return;
    const IoResult result = write_wire();
    if (result.closed) {
        lose();
    } else if (result.count > 0) {
        m_deaf_since_ns = -1;
    }
}

void SocketEnd::fill() {
    if (m_state != State::Connected || !m_read_gate.open()) return;
    m_read_gate.looked();
    std::array<std::byte, READ_AHEAD_BYTES> chunk{};
    const IoResult result = read_wire(chunk);
    // Answers to a peer that does not read would pile up without end.
    WireBytes dropped;
    WireBytes& reply = m_wire.size() < REPLY_ROOM_BYTES ? m_wire : dropped;
    m_codec->decode(std::span(chunk.data(), result.count), m_in, reply);
    if (result.closed) {
        lose();
        return;
    }
    flush();
}

// What came before the loss is still delivered; nothing more is sent.
void SocketEnd::lose() {
    m_state = State::Closed;
    m_socket.reset();
    m_wire.clear();
    m_out.discard();
}

}  // namespace platform::line
