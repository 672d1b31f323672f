// Telnet as a client of a bulletin-board system speaks it: BINARY both ways
// and SUPPRESS-GO-AHEAD are asked for and agreed, every other option is
// refused, IAC in data is doubled out and undoubled in, and commands and
// subnegotiations are skipped wherever they come. Without BINARY in a
// direction, a CR in it travels as CR NUL (the network virtual terminal).
// Negotiation answers only changes of state, so two sides never loop, and a
// refusal only once, so a peer that asks without end gets no stream back.
//
// Started on a connection a board has already negotiated and handed over,
// the codec takes binary as agreed both ways, as boards agree it at login,
// and asks for it once more: a peer answers only a request that changes a
// state, so a yes tells that it was missing (and is taken back at the end),
// a no that it is refused (CR NUL then), and silence that it was in force.
#pragma once

#include <array>
#include <cstdint>

#include "platform/line/wire_codec.h"

namespace platform::line {

namespace telnet {
inline constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                         BRK = 243, SE = 240;
inline constexpr uint8_t BINARY = 0, SGA = 3;
}  // namespace telnet

enum class TelnetStart : uint8_t { Client, Handed };

class TelnetCodec final : public WireCodec {
public:
    explicit TelnetCodec(TelnetStart start = TelnetStart::Client) : m_start(start) {}

    void start(ModemOutputs outputs, WireBytes& wire) override;
    void encode(std::span<const std::byte> data, WireBytes& wire) override;
    // A break the UART starts goes as the telnet BREAK command.
    void outputs_changed(ModemOutputs outputs, WireBytes& wire) override;
    void decode(std::span<const std::byte> wire, std::deque<ReceivedByte>& received,
                WireBytes& reply) override;
    // On a handed connection: what this codec turned on is turned off again.
    void finish(WireBytes& wire) override;

    // Options in force: ours (we WILL) and the server's (it WILL).
    bool local_enabled(uint8_t option) const { return m_local[option].enabled; }
    bool remote_enabled(uint8_t option) const { return m_remote[option].enabled; }

private:
    enum class State : uint8_t { Data, Iac, Option, Sub, SubIac, AfterCr };
    struct OptionState {
        bool enabled = false;
        bool asked = false;    // our request is out, its answer not yet in
        bool refused = false;  // a refusal has gone: a repeated request gets none
        bool assumed = false;  // taken as found on a handed connection
        bool changed = false;  // turned on by us where it was off: put back at the end
    };

    static bool supported(uint8_t option) {
        return option == telnet::BINARY || option == telnet::SGA;
    }
    void take_data(std::byte b, std::deque<ReceivedByte>& received);
    void negotiate(uint8_t verb, uint8_t option, WireBytes& reply);
    void ask(uint8_t verb, uint8_t option, WireBytes& wire);

    TelnetStart m_start;
    State m_state = State::Data;
    uint8_t m_verb = 0;
    bool m_break_sent = false;
    std::array<OptionState, 256> m_local{};
    std::array<OptionState, 256> m_remote{};
};

}  // namespace platform::line
