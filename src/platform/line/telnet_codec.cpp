// Telnet option negotiation and the data stream around it.
#include "platform/line/telnet_codec.h"

namespace platform::line {

using namespace telnet;

namespace {

void put(WireBytes& wire, uint8_t value) {
    wire.push_back(static_cast<std::byte>(value));
}

// Builds a three-byte command. BREAK has no option byte, so outputs_changed() puts its two bytes
// itself.
void command(WireBytes& wire, uint8_t verb, uint8_t option) {
    put(wire, IAC);
    put(wire, verb);
    put(wire, option);
}

constexpr std::byte CR{'\r'};
constexpr std::byte NUL{0};

}  // namespace

// A handed connection sends six bytes and encodes as binary at once. A client sends twelve, for
// BINARY and SGA both ways, and keeps CR NUL until the peer agrees.
void TelnetCodec::start(ModemOutputs, WireBytes& wire) {
    if (m_start == TelnetStart::Handed) {
        // This replaces the whole state, clearing asked, so it has to come before ask() sets that
        // flag.
        m_local[BINARY] = m_remote[BINARY] = {.enabled = true, .assumed = true};
        ask(WILL, BINARY, wire);
        ask(DO, BINARY, wire);
        return;
    }
    for (uint8_t option : {BINARY, SGA}) {
        ask(WILL, option, wire);
        ask(DO, option, wire);
    }
}

void TelnetCodec::ask(uint8_t verb, uint8_t option, WireBytes& wire) {
    OptionState& state = (verb == WILL) ? m_local[option] : m_remote[option];
    // Lets negotiate() take the peer's next word on this option as the answer and send nothing
    // back.
    state.asked = true;
    command(wire, verb, option);
}

// Clearing the flags makes a second call send nothing.
void TelnetCodec::finish(WireBytes& wire) {
    if (m_local[BINARY].changed && m_local[BINARY].enabled) command(wire, WONT, BINARY);
    if (m_remote[BINARY].changed && m_remote[BINARY].enabled) command(wire, DONT, BINARY);
    m_local[BINARY].changed = m_remote[BINARY].changed = false;
}

// Without binary, 41 FF 0D goes out as 41 FF FF 0D 00; with it, as 41 FF FF 0D.
void TelnetCodec::encode(std::span<const std::byte> data, WireBytes& wire) {
    const bool binary = m_local[BINARY].enabled;
    for (std::byte b : data) {
        wire.push_back(b);
        if (b == std::byte{IAC}) wire.push_back(b);
        if (b == CR && !binary) wire.push_back(NUL);
    }
}

void TelnetCodec::outputs_changed(ModemOutputs outputs, WireBytes& wire) {
    // Only the start of a break is sent: repeated calls while brk stays set add nothing, and its
    // end re-arms the next one.
    if (outputs.brk && !m_break_sent) {
        put(wire, IAC);
        put(wire, BRK);
    }
    m_break_sent = outputs.brk;
}

void TelnetCodec::decode(std::span<const std::byte> wire, std::deque<ReceivedByte>& received,
                         WireBytes& reply) {
    // The state and the verb are members, so a command split between two reads carries on: FF
    // ending one call and FF opening the next give one data byte FF.
    for (std::byte b : wire) {
        const auto value = std::to_integer<uint8_t>(b);
        switch (m_state) {
            case State::AfterCr:
                m_state = State::Data;
                // CR NUL is a bare CR; anything else follows it as data.
                if (b == NUL) break;
                // The byte after the CR may itself be an IAC, so it goes through the data case.
                [[fallthrough]];
            case State::Data:
                if (value == IAC) {
                    m_state = State::Iac;
                } else {
                    take_data(b, received);
                }
                break;
            case State::Iac:
                if (value == IAC) {
                    m_state = State::Data;
                    take_data(b, received);
                } else if (value >= WILL) {
                    m_verb = value;
                    m_state = State::Option;
                } else {
                    m_state = value == SB ? State::Sub : State::Data;
                }
                break;
            case State::Option:
                negotiate(m_verb, value, reply);
                m_state = State::Data;
                break;
            case State::Sub:
                if (value == IAC) m_state = State::SubIac;
                break;
            case State::SubIac:
                // Only IAC SE ends the skipping; a doubled IAC inside returns to it.
                m_state = value == SE ? State::Data : State::Sub;
                break;
        }
    }
}

void TelnetCodec::take_data(std::byte b, std::deque<ReceivedByte>& received) {
    received.push_back({b, {}});
    // The peer's own BINARY governs this direction; encode() goes by ours.
    if (b == CR && !m_remote[BINARY].enabled) m_state = State::AfterCr;
}

// The peer's DO/DONT are about our side of an option, WILL/WONT about its
// own. A request is answered only when it changes the state; the answer to
// our own request is not answered again.
void TelnetCodec::negotiate(uint8_t verb, uint8_t option, WireBytes& reply) {
    const bool about_us = verb == DO || verb == DONT;
    const bool wants_on = verb == DO || verb == WILL;
    OptionState& state = about_us ? m_local[option] : m_remote[option];
    const uint8_t yes = about_us ? WILL : DO;
    const uint8_t no = about_us ? WONT : DONT;
    const bool was_asked = state.asked;
    state.asked = false;
    if (wants_on && !supported(option)) {
        if (!state.refused) command(reply, no, option);
        state.refused = true;
        return;
    }
    // A yes to what we took as found: it was missing.
    if (was_asked && state.assumed) {
        // On a handed connection a yes sets changed and returns below, as enabled is already true;
        // a no turns the option off, unanswered because it was asked.
        state.changed = wants_on;
        state.assumed = false;
    }
    if (wants_on == state.enabled) return;
    state.enabled = wants_on;
    // An option the peer has turned off needs no taking back in finish().
    if (!wants_on) state.changed = false;
    if (!was_asked) command(reply, wants_on ? yes : no, option);
}

}  // namespace platform::line
