// The emulator's null-modem framing.
#include "platform/line/dosbox_codec.h"

namespace platform::line {

namespace {

// The result is at most 0x07, so it can never equal ESCAPE, which after another ESCAPE stands for
// a data byte.
std::byte line_bits(ModemOutputs outputs) {
    return static_cast<std::byte>((outputs.rts ? DosboxCodec::LINE_RTS : 0) |
                                  (outputs.dtr ? DosboxCodec::LINE_DTR : 0) |
                                  (outputs.brk ? DosboxCodec::LINE_BREAK : 0));
}

}  // namespace

// The lines are announced even when all are down, as FF 00.
void DosboxCodec::start(ModemOutputs outputs, WireBytes& wire) {
    outputs_changed(outputs, wire);
}

void DosboxCodec::encode(std::span<const std::byte> data, WireBytes& wire) {
    for (std::byte b : data) {
        wire.push_back(b);
        if (b == ESCAPE) wire.push_back(ESCAPE);
    }
}

void DosboxCodec::outputs_changed(ModemOutputs outputs, WireBytes& wire) {
    wire.push_back(ESCAPE);
    wire.push_back(line_bits(outputs));
}

void DosboxCodec::decode(std::span<const std::byte> wire, std::deque<ReceivedByte>& received,
                         WireBytes&) {
    for (std::byte b : wire) {
        // The state is a member because a pair may be split between two calls: FF at the end of
        // one read and 03 at the start of the next still raise CTS, DSR and DCD.
        if (!m_after_escape) {
            if (b == ESCAPE) {
                m_after_escape = true;
            } else {
                received.push_back({b, {}});
            }
            continue;
        }
        m_after_escape = false;
        if (b == ESCAPE) {
            received.push_back({b, {}});
        } else {
            take_lines(std::to_integer<uint8_t>(b), received);
        }
    }
}

void DosboxCodec::take_lines(uint8_t bits, std::deque<ReceivedByte>& received) {
    // Bits other than these three are ignored, and ring is never changed here.
    m_far.cts = (bits & LINE_RTS) != 0;
    m_far.dsr = m_far.dcd = (bits & LINE_DTR) != 0;
    const bool brk = (bits & LINE_BREAK) != 0;
    // A UART sees a break once, as a 0 character, when it begins.
    if (brk && !m_far_break) received.push_back({std::byte{0}, {.brk = true}});
    // Remembering the break keeps repeated reports from adding characters: 04 followed by 05
    // yields one break byte, and a report with the bit clear allows the next.
    m_far_break = brk;
}

}  // namespace platform::line
