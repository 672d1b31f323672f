// A line end that is a raw byte stream with no modem lines: standard input
// and output. Its carrier comes at the first pump (the UART sees it come,
// so a drop counts as one) and drops with the other modem inputs when the
// other side goes (the end of input, a pty hung up), as on a modem line
// that hung up; what the UART still sends is paced and dropped. A terminal there
// gives the line its rate (a terminal program has set it to the port's);
// a pipe, or a pty whose speed nobody set, has none and starts at 115200.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/line/fd_io.h"
#include "platform/line/line_end.h"
#include "platform/line/pacing.h"
#include "platform/line/read_gate.h"
#include "platform/line/termios_state.h"

namespace platform::line {

struct StreamFds {
    int in_fd = -1;
    int out_fd = -1;
    // Descriptors this end closes when it goes (may be the same one once).
    UniqueFd owned_in;
    UniqueFd owned_out;
    // Descriptors shared with others stay blocking; each transfer is then
    // preceded by a poll that says it will not wait.
    bool poll_first = false;
    TerminalGuard terminal;  // when the stream is a terminal we set raw
};

class StreamEnd final : public LineEnd {
public:
    // Bytes read ahead of the UART; the rest waits in the host.
    static constexpr std::size_t READ_AHEAD_BYTES = 64;

    StreamEnd(StreamFds fds, uint32_t speed_factor);

    std::size_t receive(std::span<std::byte> into) override;
    std::size_t send(std::span<const std::byte> bytes) override;
    void set_format(const LineFormat& format) override;
    int wait_fd() const override;
    void pump(int64_t now_ns) override;
    void note_readable() override { m_read_gate.ready(); }
    bool present_format(LineFormat& format) const override;
    ModemInputs inputs() const override;
    void before_wait() override { write_out(true); }
    int64_t catch_up_chars() const override { return static_cast<int64_t>(m_out.credit_chars()); }

    static constexpr uint32_t START_SPEED_BPS = 115200;

    bool closed() const { return m_in_closed; }

private:
    void fill();
    // The characters of one wake-up go in one write (at the wait, or once
    // the first has waited a character time).
    void write_out(bool all);

    StreamFds m_fds;
    PacedWriter m_out;
    ReadGate m_read_gate;
    std::deque<std::byte> m_in;
    bool m_in_closed = false;
    bool m_out_closed = false;
    bool m_pumped = false;
};

}  // namespace platform::line
