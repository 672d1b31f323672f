// A line end on a TCP connection, speaking a wire codec: raw ("tcp:"), an
// emulator's null-modem framing ("dosbox:") or telnet ("telnet:"). The
// connection is made after the UART has seen the line, by a dialer that
// keeps trying or by a listener that takes one peer, so the module sees the
// carrier come: until then the line is silent, its modem inputs are down and
// what the UART sends is paced and dropped, as on an unplugged cable. A peer
// that closes or resets the connection is a lost carrier: DCD, DSR and CTS
// drop and stay down. A TCP line has no rate of its own; it starts at 115200.
// As on a tty, the data of one machine wake-up goes out in one write, paced
// to the programmed rate.
//
// A connection can also be handed over already made (a board's caller on an
// inherited descriptor or on standard input and output): its carrier comes
// at the first pump, so that the UART has seen it before it can be lost; its
// descriptors are read and written after a poll, so
// their blocking mode stays as found, and they are given back, not closed,
// with the codec's last words sent and the socket options put back.
//
// A peer that does not read holds the UART back, but not for ever: after
// DEAF_PEER_NS of line time its bytes are lost on it, as on a wire into a
// receiver that has stopped, so the module's own time limits still run. The
// answers owed to a peer are dropped while it does not read.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/line/fd_io.h"
#include "platform/line/line_end.h"
#include "platform/line/pacing.h"
#include "platform/line/read_gate.h"
#include "platform/line/tcp_dialer.h"
#include "platform/line/termios_state.h"
#include "platform/line/wire_codec.h"

namespace platform::line {

// Descriptors of a connection someone else made and keeps (may be one).
struct HandedConnection {
    int in_fd = -1;
    int out_fd = -1;
    TerminalGuard terminal;  // when the connection is a terminal we set raw
};

class SocketEnd final : public LineEnd {
public:
    static constexpr uint32_t START_SPEED_BPS = 115200;
    static constexpr std::size_t READ_AHEAD_BYTES = 64;
    // Line time a peer may take nothing before what is sent to it is lost.
    static constexpr int64_t DEAF_PEER_NS = 10'000'000'000;
    // Answers the peer is owed are queued only while this little waits.
    static constexpr std::size_t REPLY_ROOM_BYTES = PacedWriter::IN_FLIGHT_BYTES;
    // One write to a handed descriptor, which may block: within what a
    // socket, pipe or tty that polls writable takes at once.
    static constexpr std::size_t HANDED_WRITE_BYTES = 256;
    // How long the last words to a handed connection may wait for room.
    static constexpr int LAST_WORDS_WAIT_MS = 1000;

    // label names the line in the one message about a connect that waits.
    SocketEnd(std::unique_ptr<WireCodec> codec, TcpDialer dialer, std::string label,
              uint32_t speed_factor);
    SocketEnd(std::unique_ptr<WireCodec> codec, UniqueFd listener, uint32_t speed_factor);
    SocketEnd(std::unique_ptr<WireCodec> codec, HandedConnection handed, uint32_t speed_factor);
    ~SocketEnd() override;
    SocketEnd(const SocketEnd&) = delete;
    SocketEnd& operator=(const SocketEnd&) = delete;

    std::size_t receive(std::span<std::byte> into) override;
    std::size_t send(std::span<const std::byte> bytes) override;
    LineErrors take_errors() override;
    void set_format(const LineFormat& format) override;
    void set_outputs(ModemOutputs outputs) override;
    ModemInputs inputs() const override;
    bool present_format(LineFormat& format) const override;
    int wait_fd() const override;
    void pump(int64_t now_ns) override;
    void note_readable() override { m_read_gate.ready(); }
    void before_wait() override { write_out(true); }
    int64_t catch_up_chars() const override { return static_cast<int64_t>(m_out.credit_chars()); }

    enum class State : uint8_t { Waiting, Connected, Closed };
    State state() const { return m_state; }
    // The port a listening end is bound to (useful when 0 was asked for).
    uint16_t local_port() const { return m_local_port; }
    const WireCodec& codec() const { return *m_codec; }
    // Wire bytes waiting for the host to take them.
    std::size_t queued_wire_bytes() const { return m_wire.size(); }

private:
    void dial(int64_t now_ns);
    void accept_peer();
    void connect_up(UniqueFd socket);
    void take_connection();
    void give_back();
    // Encodes the waiting data (all: at the machine's wait, else once due)
    // and hands the wire bytes to the host.
    void write_out(bool all);
    void encode_waiting();
    void flush();
    void fill();
    void lose();
    IoResult write_wire();
    IoResult read_wire(std::span<std::byte> into);

    std::unique_ptr<WireCodec> m_codec;
    std::unique_ptr<TcpDialer> m_dialer;
    UniqueFd m_listener;
    UniqueFd m_socket;
    UniqueFd m_dialed;  // connected by the dialer, taken into use at the next pump
    // The descriptors in use: m_socket's, or a handed connection's.
    int m_in_fd = -1;
    int m_out_fd = -1;
    bool m_handed = false;
    TerminalGuard m_terminal;
    int m_nodelay_found = -1;  // a handed socket's TCP_NODELAY, to put back
    int64_t m_now_ns = 0;
    int64_t m_deaf_since_ns = -1;  // the peer has taken nothing since
    std::string m_label;
    bool m_wait_reported = false;
    uint16_t m_local_port = 0;
    State m_state = State::Waiting;
    PacedWriter m_out;  // data bytes, paced, not yet encoded
    ReadGate m_read_gate;
    WireBytes m_wire;  // not yet taken by the host
    std::deque<ReceivedByte> m_in;
    LineErrors m_errors{};
    ModemOutputs m_outputs{};
};

}  // namespace platform::line
