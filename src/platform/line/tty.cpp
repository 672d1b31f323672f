// Host terminal devices. The format the UART programs is mirrored to termios
// only when it changes; modem inputs are polled on a short interval because
// a change of them does not make the descriptor readable.
#include "platform/line/tty.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform::line {

namespace {

// Callers take these two errors as a lasting answer and stop asking the device for modem lines.
// After any other error they try again later.
bool no_modem_lines(int error) {
    return error == ENOTTY || error == EINVAL;
}

}  // namespace

std::unique_ptr<TtyEnd> TtyEnd::open(const std::string& path, uint32_t speed_factor,
                                     std::string& why) {
    // O_NONBLOCK keeps open() from waiting for carrier, since CLOCAL is set only further down.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        why = "cannot open " + path + ": " + errno_text();
        return nullptr;
    }
    if (!::isatty(fd.get())) {
        why = path + " is not a terminal";
        return nullptr;
    }
    // The guard is declared after fd and so destroyed before it: on an early return the settings
    // go back while the descriptor is still open. The members m_fd and m_terminal keep the same
    // order.
    TerminalGuard terminal = TerminalGuard::take(fd.get(), why);
    if (!terminal) {
        why = path + ": " + why;
        return nullptr;
    }
    if (!terminal.apply(raw_line_settings(terminal.original()))) {
        why = "cannot set " + path + " to raw mode: " + errno_text();
        return nullptr;
    }
    return std::unique_ptr<TtyEnd>(new TtyEnd(std::move(fd), std::move(terminal), speed_factor));
}

// The starting format comes from the settings found at opening, not the raw ones. m_format_applied
// stays false, so the first set_format() reaches the terminal even when its format equals this
// one.
TtyEnd::TtyEnd(UniqueFd fd, TerminalGuard terminal, uint32_t speed_factor)
    : m_fd(std::move(fd)), m_terminal(std::move(terminal)), m_out(speed_factor) {
    m_format = line_format_of(m_terminal.original());
    m_out.set_format(m_format);
    m_read_gate.set_char_time(char_time_ns(m_format, m_out.speed_factor()));
    m_decoder.set_parity_enabled(m_format.parity != Parity::None);
    poll_modem_inputs();
    // Called here to record the starting count, so overruns from before the opening are not
    // reported as errors of this line.
    poll_overruns();
}

std::size_t TtyEnd::receive(std::span<std::byte> into) {
    if (m_in.empty()) fill();
    return take_received(m_in, into, m_errors);
}

LineErrors TtyEnd::take_errors() {
    const LineErrors errors = m_errors;
    m_errors = {};
    return errors;
}

// What the UART sends waits for the machine's wait (or a character time),
// so that the characters of one wake-up go to the host in one write.
std::size_t TtyEnd::send(std::span<const std::byte> bytes) {
    const std::size_t count = m_out.accept(bytes);
    write_out(false);
    return count;
}

void TtyEnd::before_wait() {
    write_out(true);
}

// With all set everything held goes out, otherwise only what is due. After a hang-up output is
// dropped instead of piling up.
void TtyEnd::write_out(bool all) {
    if (m_hung_up) {
        m_out.discard();
        return;
    }
    const bool open = all ? m_out.flush(m_fd.get(), false) : m_out.flush_due(m_fd.get(), false);
    if (!open) hang_up();
}

void TtyEnd::set_format(const LineFormat& format) {
    m_out.set_format(format);
    m_read_gate.set_char_time(char_time_ns(format, m_out.speed_factor()));
    m_decoder.set_parity_enabled(format.parity != Parity::None);
    if (m_format_applied && format == m_format) return;
    m_format = format;
    m_format_applied = true;
    termios settings{};
    // Starts from the terminal's current settings, so the raw mode set in open() survives a change
    // of format.
    if (::tcgetattr(m_fd.get(), &settings) != 0) return;
    apply_line_format(settings, format);
    // A pty keeps only what it can (8 bits, no parity); that is not an error.
    ::tcsetattr(m_fd.get(), TCSANOW, &settings);
}

void TtyEnd::set_outputs(ModemOutputs outputs) {
    if (m_hung_up) return;
    if (m_has_modem_lines) {
        int lines = 0;
        if (::ioctl(m_fd.get(), TIOCMGET, &lines) == 0) {
            // Only DTR and RTS are replaced, because TIOCMSET writes the whole set of lines. The
            // break request below is made even without modem lines.
            lines &= ~(TIOCM_DTR | TIOCM_RTS);
            lines |= (outputs.dtr ? TIOCM_DTR : 0) | (outputs.rts ? TIOCM_RTS : 0);
            ::ioctl(m_fd.get(), TIOCMSET, &lines);
        } else if (no_modem_lines(errno)) {
            m_has_modem_lines = false;
        }
    }
    ::ioctl(m_fd.get(), outputs.brk ? TIOCSBRK : TIOCCBRK);
}

ModemInputs TtyEnd::inputs() const {
    return m_inputs;
}

bool TtyEnd::present_format(LineFormat& format) const {
    LineFormat present = line_format_of(m_terminal.original());
    present.speed_bps = line_start_bps(m_fd.get(), m_terminal.original());
    // A speed of 0 is one the table lacks; format is then left untouched.
    if (present.speed_bps == 0) return false;
    format = present;
    return true;
}

int TtyEnd::wait_fd() const {
    // While bytes are queued fill() is not called, so a readable descriptor would end every wait
    // at once. A hung-up one would do the same.
    return (m_hung_up || !m_in.empty()) ? -1 : m_fd.get();
}

void TtyEnd::pump(int64_t now_ns) {
    // The writer and the read gate get the new time first, because write_out() and fill() go by
    // it.
    m_out.advance(now_ns);
    m_read_gate.advance(now_ns);
    write_out(false);
    if (m_hung_up) return;
    if (m_in.empty()) fill();
    // A poll at 10,000,000 ns is followed by one at 12,000,000 or later. A clock that has gone
    // back polls at once instead of waiting to catch up.
    if (now_ns - m_modem_polled_ns >= MODEM_POLL_NS || now_ns < m_modem_polled_ns) {
        m_modem_polled_ns = now_ns;
        poll_modem_inputs();
        poll_overruns();
    }
}

void TtyEnd::fill() {
    if (m_hung_up || !m_read_gate.open()) return;
    m_read_gate.looked();
    std::array<std::byte, READ_AHEAD_BYTES> chunk{};
    const IoResult result = read_fd(m_fd.get(), chunk);
    // Bytes that came with the hang-up are queued before it is handled, so receive() can still
    // return them.
    m_decoder.feed(std::span(chunk.data(), result.count), m_in);
    if (result.closed) hang_up();
}

void TtyEnd::poll_modem_inputs() {
    if (!m_has_modem_lines || m_hung_up) return;
    int lines = 0;
    if (::ioctl(m_fd.get(), TIOCMGET, &lines) != 0) {
        if (no_modem_lines(errno)) m_has_modem_lines = false;
        return;
    }
    m_inputs.cts = (lines & TIOCM_CTS) != 0;
    m_inputs.dsr = (lines & TIOCM_DSR) != 0;
    m_inputs.dcd = (lines & TIOCM_CD) != 0;
    m_inputs.ri = (lines & TIOCM_RI) != 0;
}

// The host counts overruns instead of marking them in the stream.
void TtyEnd::poll_overruns() {
    if (!m_has_counters || m_hung_up) return;
    serial_icounter_struct counters{};
    if (::ioctl(m_fd.get(), TIOCGICOUNT, &counters) != 0) {
        m_has_counters = false;
        return;
    }
    const auto overruns = static_cast<uint32_t>(counters.overrun + counters.buf_overrun);
    // Compares for a difference, not for a larger value, so a counter that wraps still shows. A
    // step from 3 to 5 sets the flag once.
    if (m_counters_read && overruns != m_overruns_seen) m_errors.overrun = true;
    m_overruns_seen = overruns;
    m_counters_read = true;
}

// Nothing resets m_hung_up, so this is final for the object. Bytes already in m_in stay there to
// be received.
void TtyEnd::hang_up() {
    m_hung_up = true;
    m_out.discard();
    m_inputs = {false, false, false, false};
}

}  // namespace platform::line
