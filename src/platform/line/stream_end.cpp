// Raw byte streams: read ahead a little, write paced.
#include "platform/line/stream_end.h"

#include "platform/line/tty.h"

#include <poll.h>

#include <algorithm>
#include <array>

namespace platform::line {

StreamEnd::StreamEnd(StreamFds fds, uint32_t speed_factor)
    : m_fds(std::move(fds)), m_out(speed_factor) {
    m_read_gate.set_char_time(char_time_ns(LineFormat{}, speed_factor));
}

void StreamEnd::set_format(const LineFormat& format) {
    m_out.set_format(format);
    m_read_gate.set_char_time(char_time_ns(format, m_out.speed_factor()));
}

std::size_t StreamEnd::receive(std::span<std::byte> into) {
    if (m_in.empty()) fill();
    const std::size_t count = std::min(into.size(), m_in.size());
    std::copy_n(m_in.begin(), count, into.begin());
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

std::size_t StreamEnd::send(std::span<const std::byte> bytes) {
    const std::size_t count = m_out.accept(bytes);
    write_out(false);
    return count;
}

void StreamEnd::write_out(bool all) {
    if (m_out_closed) {
        m_out.discard();
        return;
    }
    m_out_closed = all ? !m_out.flush(m_fds.out_fd, m_fds.poll_first)
                       : !m_out.flush_due(m_fds.out_fd, m_fds.poll_first);
}

bool StreamEnd::present_format(LineFormat& format) const {
    format = {START_SPEED_BPS, 8, Parity::None, 1};
    // Only the rate: the stream is passed on as 8-bit bytes whatever the
    // terminal's word format says.
    if (m_fds.terminal) {
        const uint32_t speed = line_start_bps(m_fds.in_fd, m_fds.terminal.original());
        if (speed > 0) format.speed_bps = speed;
    }
    return true;
}

ModemInputs StreamEnd::inputs() const {
    const bool up = m_pumped && !m_in_closed;
    return up ? ModemInputs::all_asserted() : ModemInputs{false, false, false, false};
}

int StreamEnd::wait_fd() const {
    // While bytes wait here the UART's own character time wakes the machine;
    // a readable descriptor would only make the wait return at once.
    if (m_in_closed || !m_in.empty()) return -1;
    return m_fds.in_fd;
}

void StreamEnd::pump(int64_t now_ns) {
    m_pumped = true;
    m_out.advance(now_ns);
    m_read_gate.advance(now_ns);
    write_out(false);
    if (m_in.empty()) fill();
}

void StreamEnd::fill() {
    if (m_in_closed || !m_read_gate.open()) return;
    m_read_gate.looked();
    if (m_fds.poll_first && !fd_ready(m_fds.in_fd, POLLIN)) return;
    std::array<std::byte, READ_AHEAD_BYTES> chunk{};
    const IoResult result = read_fd(m_fds.in_fd, chunk);
    m_in_closed = result.closed;
    m_in.insert(m_in.end(), chunk.begin(),
                chunk.begin() + static_cast<std::ptrdiff_t>(result.count));
}

}  // namespace platform::line
