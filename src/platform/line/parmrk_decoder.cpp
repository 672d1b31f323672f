// In-band line errors of a host terminal, decoded byte by byte.
#include "platform/line/parmrk_decoder.h"

namespace platform::line {

namespace {

// Turns marked terminal input into bytes that carry their own errors, then hands them out in
// order. feed runs each raw byte through the state machine in take, which queues a byte once its
// mark is complete, and take_received empties that queue for the line end.
constexpr std::byte MARK{0xFF};
constexpr std::byte ZERO{0x00};

}  // namespace

void ParmrkDecoder::feed(std::span<const std::byte> raw, std::deque<ReceivedByte>& out) {
    for (const std::byte value : raw)
        take(value, out);
}

void ParmrkDecoder::take(std::byte value, std::deque<ReceivedByte>& out) {
    switch (m_state) {
        case State::Plain:
            if (value == MARK) {
                m_state = State::AfterMark;
            } else {
                out.push_back({value, {}});
            }
            return;
        case State::AfterMark:
            if (value == ZERO) {
                m_state = State::AfterMarkZero;
                return;
            }
            // "\377\377" is a plain 0xFF; anything else cannot come from the
            // host, so both bytes are passed on as they are.
            if (value != MARK) out.push_back({MARK, {}});
            out.push_back({value, {}});
            m_state = State::Plain;
            return;
        case State::AfterMarkZero: {
            LineErrors errors;
            // Tested before parity, so FF 00 00 is a break on any line, while FF 00 41 gives 41
            // with a parity error if parity is on and a framing error if not.
            if (value == ZERO) {
                errors.brk = true;
            } else if (m_parity_enabled) {
                errors.parity = true;
            } else {
                errors.framing = true;
            }
            out.push_back({value, errors});
            m_state = State::Plain;
            return;
        }
    }
}

std::size_t take_received(std::deque<ReceivedByte>& in, std::span<std::byte> into,
                          LineErrors& errors) {
    std::size_t count = 0;
    while (count < into.size() && !in.empty()) {
        const ReceivedByte received = in.front();
        in.pop_front();
        into[count++] = received.value;
        // Each byte overwrites these flags, so the caller must collect them before the next call;
        // with nothing queued they stay as they were.
        errors.parity = received.errors.parity;
        errors.framing = received.errors.framing;
        errors.brk = received.errors.brk;
        if (received.errors.parity || received.errors.framing || received.errors.brk) break;
    }
    return count;
}

}  // namespace platform::line
