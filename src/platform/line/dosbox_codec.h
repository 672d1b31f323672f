// The null-modem framing of a DOS emulator's serial port in its default
// mode: a data byte 0xFF goes as 0xFF 0xFF; 0xFF and any other byte carry the
// sender's modem lines (bit 0 RTS, bit 1 DTR, bit 2 break), sent when the
// connection is made and whenever they change. Crossed as on a null-modem
// cable: the far RTS is our CTS, the far DTR our DSR and DCD; a break the far
// side starts arrives as a 0 byte with the break error.
#pragma once

#include <cstdint>

#include "platform/line/wire_codec.h"

namespace platform::line {

class DosboxCodec final : public WireCodec {
public:
    static constexpr std::byte ESCAPE{0xFF};
    static constexpr uint8_t LINE_RTS = 0x01, LINE_DTR = 0x02, LINE_BREAK = 0x04;

    void start(ModemOutputs outputs, WireBytes& wire) override;
    void encode(std::span<const std::byte> data, WireBytes& wire) override;
    void outputs_changed(ModemOutputs outputs, WireBytes& wire) override;
    void decode(std::span<const std::byte> wire, std::deque<ReceivedByte>& received,
                WireBytes& reply) override;
    ModemInputs far_inputs() const override { return m_far; }

private:
    void take_lines(uint8_t bits, std::deque<ReceivedByte>& received);

    bool m_after_escape = false;
    bool m_far_break = false;
    // Until the far side has told its lines they count as down, as an
    // unknown line would on a cable: a carrier that was never up is not lost.
    ModemInputs m_far{false, false, false, false};
};

}  // namespace platform::line
