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
};

}  // namespace platform::line
