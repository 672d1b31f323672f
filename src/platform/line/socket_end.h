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
#include "platform/line/wire_codec.h"

namespace platform::line {

class SocketEnd final : public LineEnd {
public:
    static constexpr uint32_t START_SPEED_BPS = 115200;
    static constexpr std::size_t READ_AHEAD_BYTES = 64;

    // label names the line in the one message about a connect that waits.
    SocketEnd(std::unique_ptr<WireCodec> codec, TcpDialer dialer, std::string label,
              uint32_t speed_factor);
    SocketEnd(std::unique_ptr<WireCodec> codec, UniqueFd listener, uint32_t speed_factor);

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

private:
    void dial(int64_t now_ns);
    void accept_peer();
    void connect_up(UniqueFd socket);
    // Encodes the waiting data (all: at the machine's wait, else once due)
    // and hands the wire bytes to the host.
    void write_out(bool all);
    void encode_waiting();
    void flush();
    void fill();
    void lose();

    std::unique_ptr<WireCodec> m_codec;
    std::unique_ptr<TcpDialer> m_dialer;
    UniqueFd m_listener;
    UniqueFd m_socket;
    UniqueFd m_dialed;  // connected by the dialer, taken into use at the next pump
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
