// A host terminal device as the line: the UART's format goes to termios,
// DTR/RTS/break to the modem lines, CTS/DSR/DCD/RI come back where the
// device has them. A pty has no modem lines (its ioctls fail): they read as
// asserted and never change, and it takes what it can of a format.
// A hang-up shows as carrier loss.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/line/fd_io.h"
#include "platform/line/line_end.h"
#include "platform/line/pacing.h"
#include "platform/line/parmrk_decoder.h"
#include "platform/line/read_gate.h"
#include "platform/line/termios_state.h"

namespace platform::line {

class TtyEnd final : public LineEnd {
public:
    // Opens the device at path without making it the controlling terminal
    // and puts it in raw mode. Null and why when it cannot.
    static std::unique_ptr<TtyEnd> open(const std::string& path, uint32_t speed_factor,
                                        std::string& why);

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
    void before_wait() override;
    int64_t catch_up_chars() const override { return static_cast<int64_t>(m_out.credit_chars()); }

    bool has_modem_lines() const { return m_has_modem_lines; }

private:
    // Modem inputs are read at most this often; the fd does not wake on them.
    static constexpr int64_t MODEM_POLL_NS = 2'000'000;
    static constexpr std::size_t READ_AHEAD_BYTES = 64;

    TtyEnd(UniqueFd fd, TerminalGuard terminal, uint32_t speed_factor);
    void fill();
    void write_out(bool all);
    void poll_modem_inputs();
    void poll_overruns();
    void hang_up();

    UniqueFd m_fd;
    TerminalGuard m_terminal;
    PacedWriter m_out;
    ReadGate m_read_gate;
    ParmrkDecoder m_decoder;
    std::deque<ReceivedByte> m_in;
    LineErrors m_errors{};
    bool m_has_modem_lines = true;
    bool m_has_counters = true;
    bool m_counters_read = false;
    uint32_t m_overruns_seen = 0;
    ModemInputs m_inputs = ModemInputs::all_asserted();
    int64_t m_modem_polled_ns = 0;
    bool m_hung_up = false;
    bool m_format_applied = false;
    LineFormat m_format{};
};

// termios <-> LineFormat; the nearest speed the host knows is taken.
speed_t speed_constant(uint32_t speed_bps);
// The rate a line on the terminal at fd starts at: the terminal's speed, or
// 115200 when it has none of its own (0 for a speed the table lacks). A pty
// reports the kernel's default 38400 until someone sets it (socat makes its
// ptys with 0); at either it counts as unset (one set to 38400 on purpose
// looks the same).
uint32_t line_start_bps(int fd, const termios& settings);
uint32_t speed_bps_of(speed_t constant);
void apply_line_format(termios& settings, const LineFormat& format);
LineFormat line_format_of(const termios& settings);

}  // namespace platform::line
