// Reads a terminal's input stream marked with PARMRK: "\377\377" is a data
// byte 0xFF, "\377\0X" is X received with a parity or framing error, and
// "\377\0\0" is a break. The host does not say which of parity and framing
// went wrong; with parity on the line it is taken as parity, else framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "platform/line/line_end.h"

namespace platform::line {

struct ReceivedByte {
    std::byte value{};
    LineErrors errors{};
};

// Moves bytes from in to into, stopping after a byte with a parity, framing
// or break error so that its errors stay its own; errors takes those of the
// last byte moved, keeping an overrun the end noted by other means.
std::size_t take_received(std::deque<ReceivedByte>& in, std::span<std::byte> into,
                          LineErrors& errors);

class ParmrkDecoder {
public:
    void set_parity_enabled(bool on) { m_parity_enabled = on; }
    // Decodes raw input; a mark split across two reads is finished by the next.
    void feed(std::span<const std::byte> raw, std::deque<ReceivedByte>& out);

private:
    enum class State : uint8_t { Plain, AfterMark, AfterMarkZero };
    void take(std::byte value, std::deque<ReceivedByte>& out);

    State m_state = State::Plain;
    bool m_parity_enabled = false;
};

}  // namespace platform::line
