// What a socket line end speaks on its connection: the raw stream, an
// emulator's null-modem framing or telnet. A codec turns the UART's data and
// modem outputs into wire bytes and wire bytes back into received data, the
// far side's modem lines and answers owed to the peer. It keeps no host state.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "platform/line/line_end.h"
#include "platform/line/parmrk_decoder.h"

namespace platform::line {

using WireBytes = std::vector<std::byte>;

class WireCodec {
public:
    virtual ~WireCodec() = default;
    // What goes out first on a new connection.
    virtual void start(ModemOutputs outputs, WireBytes& wire) {
        (void)outputs;
        (void)wire;
    }
    virtual void encode(std::span<const std::byte> data, WireBytes& wire) = 0;
    // The outputs have changed since the last call (or start).
    virtual void outputs_changed(ModemOutputs outputs, WireBytes& wire) {
        (void)outputs;
        (void)wire;
    }
    // Received wire bytes: data in line order into received, answers the
    // peer is owed into reply. A sequence split across calls is finished by
    // the next call.
    virtual void decode(std::span<const std::byte> wire, std::deque<ReceivedByte>& received,
                        WireBytes& reply) = 0;
    // What goes out last, before a connection that stays open is given back.
    virtual void finish(WireBytes& wire) { (void)wire; }
    // The far side's modem lines as far as the wire tells them.
    virtual ModemInputs far_inputs() const { return ModemInputs::all_asserted(); }
};

// The raw stream: bytes as they are, no modem lines.
class RawCodec final : public WireCodec {
public:
    void encode(std::span<const std::byte> data, WireBytes& wire) override {
        wire.insert(wire.end(), data.begin(), data.end());
    }
    void decode(std::span<const std::byte> wire, std::deque<ReceivedByte>& received,
                WireBytes&) override {
        for (std::byte b : wire)
            received.push_back({b, {}});
    }
};

}  // namespace platform::line
