// A receiving side played byte by byte against the sender under test. It puts
// printable-framed receiver messages on the line when told to (or when a
// reaction decides to, as frames of the sender arrive) and takes apart
// everything the sender writes. By default it answers the sender's end or
// cancel message with the final answer, as a real receiver does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/test_machine.h"
#include "wire_peer.h"

namespace tarnwick::send {

using wire_peer::WireEvent;

class ScriptedReceiver {
public:
    using Reaction = std::function<void(ScriptedReceiver&, const WireEvent&)>;

    explicit ScriptedReceiver(platform::pc::TestMachine& machine, int com = 1);

    // Puts a message with the next sequence number (0..93) on the line
    // `copies` times, arriving delay_ms of machine time from now.
    void send(const std::vector<std::string>& items, int copies = 1, int64_t delay_ms = 0);
    // The same, once, arriving delay_ns of machine time from now.
    void send_after_ns(const std::vector<std::string>& items, int64_t delay_ns);
    // The same with a chosen sequence number and type.
    void send_as(int sequence, const std::vector<std::string>& items, char type = 'c',
                 int64_t delay_ms = 0);
    void send_bytes(const std::vector<uint8_t>& bytes, int64_t delay_ms = 0);
    // The start request of a receiver (identification, T, B, C when offered,
    // R0,0), arriving after delay_ms.
    void send_start_request(bool offer_compression = true, int16_t check = 2,
                            int16_t block_length = 720, int64_t delay_ms = 100);

    // Called for every frame the sender's stream yields, in order.
    void on_event(Reaction reaction) { m_reactions.push_back(std::move(reaction)); }
    // Whether the end and cancel messages get their final answer.
    void set_answer_final(bool answer) { m_answer_final = answer; }

    const std::vector<WireEvent>& events() const { return m_events; }
    // Messages of a type ('R', 'C'), in order.
    std::vector<WireEvent> messages(char type) const;
    std::vector<WireEvent> blocks() const;
    // Every byte the sender put on the line.
    const std::vector<uint8_t>& raw() const { return m_raw; }
    // Machine time at which each of those bytes was taken from the line.
    const std::vector<int64_t>& raw_times() const { return m_raw_ns; }
    // The data (full and partial blocks) of the file announced with number n,
    // as sent after the file start, up to the next message.
    // occurrence: which announcement of that file (0 the first, -1 the last).
    std::vector<uint8_t> file_data(int file_number, int occurrence = 0) const;
    // Machine time at which each event was decoded (parallel to events()).
    const std::vector<int64_t>& event_times() const { return m_event_ns; }
    int last_file_number() const { return m_last_file; }
    int64_t now_ns() const;

private:
    void step(platform::line::MemoryLineEnd& line);
    void react(const WireEvent& event);

    platform::pc::TestMachine& m_machine;
    int m_com;
    int m_sequence = 0;
    bool m_answer_final = true;
    int m_last_file = 0;
    wire_peer::SenderStreamDecoder m_decoder{2048};
    std::vector<WireEvent> m_events;
    std::vector<int64_t> m_event_ns;
    std::vector<uint8_t> m_raw;
    std::vector<int64_t> m_raw_ns;
    std::vector<Reaction> m_reactions;
};

// The first item with this letter, or "" when there is none.
std::string item_with(const WireEvent& message, char letter);
bool has_item(const WireEvent& message, const std::string& item);

}  // namespace tarnwick::send
