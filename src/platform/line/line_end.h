// One end of the serial cable as a UART sees it: verbs, not a device.
// Receive is pulled: bytes wait in the line end until the UART can take them.
// Abilities a line end lacks keep the defaults (modem inputs all asserted,
// format changes ignored), as a pty or a raw TCP stream has no modem lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::line {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

struct LineFormat {
    uint32_t speed_bps = 9600;
    uint8_t data_bits = 8;
    Parity parity = Parity::None;
    uint8_t stop_bits = 1;
    friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

struct ModemOutputs {
    bool dtr = false;
    bool rts = false;
    bool brk = false;
};

struct ModemInputs {
    bool cts = true;
    bool dsr = true;
    bool dcd = true;
    bool ri = false;
    static constexpr ModemInputs all_asserted() { return {}; }
    friend bool operator==(const ModemInputs&, const ModemInputs&) = default;
};

// A received byte with the line errors it arrived with.
struct LineErrors {
    bool parity = false;
    bool framing = false;
    bool overrun = false;
    bool brk = false;
};

// How far behind the line's time a stage (the UART, a line end's pacer, the
// cable) may fall and still make the time up: a host wake-up this late costs
// no line time. It is host time, so that it rides out host jitter whatever
// the speed, within a number of characters that keeps what is in flight after
// an XOFF well inside the receiver's stop margin.
inline constexpr int64_t CATCH_UP_NS = 12'000'000;
inline constexpr int64_t MIN_CATCH_UP_CHARS = 16;
inline constexpr int64_t MAX_CATCH_UP_CHARS = 160;

constexpr int64_t catch_up_chars_for(int64_t char_time_ns) {
    const int64_t chars = char_time_ns > 0 ? CATCH_UP_NS / char_time_ns : MAX_CATCH_UP_CHARS;
    return chars < MIN_CATCH_UP_CHARS   ? MIN_CATCH_UP_CHARS
           : chars > MAX_CATCH_UP_CHARS ? MAX_CATCH_UP_CHARS
                                        : chars;
}
static_assert(catch_up_chars_for(86'806) == 138);  // 115200 bps, 10 bits
static_assert(catch_up_chars_for(1'041'667) == MIN_CATCH_UP_CHARS);

class LineEnd {
public:
    virtual ~LineEnd() = default;
    // Takes up to into.size() received bytes; 0 when nothing has arrived.
    virtual std::size_t receive(std::span<std::byte> into) = 0;
    // Offers bytes to the other side; may take fewer (0 when it cannot now).
    virtual std::size_t send(std::span<const std::byte> bytes) = 0;
    // Errors that arrived with the byte taken last, and loss since then.
    virtual LineErrors take_errors() { return {}; }
    virtual void set_format(const LineFormat&) {}
    virtual void set_outputs(ModemOutputs) {}
    virtual ModemInputs inputs() const { return ModemInputs::all_asserted(); }
    // The format the line already has when it is selected, where the end has
    // one (a tty); false when it has none to report.
    virtual bool present_format(LineFormat&) const { return false; }
    // A file descriptor that becomes readable when bytes or modem changes
    // arrive, for the machine's wait in poll(); -1 if none.
    virtual int wait_fd() const { return -1; }
    // Moves bytes between the host and the end's own buffers; called at every
    // machine step with the machine's time in nanoseconds. An end that reads
    // a descriptor need not look at it every time (read_gate.h).
    virtual void pump(int64_t now_ns) { (void)now_ns; }
    // The machine's wait saw wait_fd() readable: the next look is not put off.
    virtual void note_readable() {}
    // The machine is about to wait: what the UART sent goes to the host now.
    virtual void before_wait() {}
    // Characters the end takes at once, at their line times, from a machine
    // that slept through them; 1: the machine must wake for each one.
    virtual int64_t catch_up_chars() const { return 1; }
    // wait_fd() turned readable while the machine slept through a stream it
    // sends: whether that is worth waking for (the other side's bytes or
    // lines, a restart request among them). An end whose descriptor also
    // carries the line's own bookkeeping takes that in here and says no.
    virtual bool readable_ends_sleep() { return true; }
};

}  // namespace platform::line
