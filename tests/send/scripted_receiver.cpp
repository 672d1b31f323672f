/*
 * Plays the receiving end of a transfer on one serial line of the test machine. Bytes from the
 * sender are logged with their time, decoded into events, and each event goes first to the
 * automatic closing answer and then to the reactions a test has registered, which may put replies
 * on the same line. Numbered replies share one sequence counter, except those from send_as, which
 * take the caller's number and leave the counter alone. The query methods read only the events
 * recorded so far, so a whole transfer can be judged only once it has ended.
 */
#include "send/scripted_receiver.h"

#include <cstdlib>

#include "link/protocol_items.h"

namespace tarnwick::send {

namespace {
constexpr int64_t NS_PER_MS = 1000000;
}

// Gives the first matching item whole, letter included, such as "F3,c.bin" for 'F'; an empty
// result means there is none.
std::string item_with(const WireEvent& message, char letter) {
    for (const auto& item : message.items)
        if (!item.empty() && item[0] == letter) return item;
    return "";
}

bool has_item(const WireEvent& message, const std::string& item) {
    for (const auto& i : message.items)
        if (i == item) return true;
    return false;
}

ScriptedReceiver::ScriptedReceiver(platform::pc::TestMachine& machine, int com)
    : m_machine(machine), m_com(com) {
    // The callback holds this object's address, so the object must not move or go away while the
    // machine can still call it.
    m_machine.set_peer([this](platform::line::MemoryLineEnd& line) { step(line); }, com);
}

int64_t ScriptedReceiver::now_ns() const {
    return m_machine.now_ns();
}

void ScriptedReceiver::send_bytes(const std::vector<uint8_t>& bytes, int64_t delay_ms) {
    m_machine.line(m_com).arrive(bytes, m_machine.now_ns() + delay_ms * NS_PER_MS);
}

void ScriptedReceiver::send_as(int sequence, const std::vector<std::string>& items, char type,
                               int64_t delay_ms) {
    send_bytes(wire_peer::printable_message(type, items, sequence), delay_ms);
}

void ScriptedReceiver::send(const std::vector<std::string>& items, int copies, int64_t delay_ms) {
    // All copies carry the same sequence number, and the counter moves once per call, from 93 back
    // to 0.
    const auto bytes = wire_peer::printable_message('c', items, m_sequence, false, copies);
    m_sequence = (m_sequence + 1) % 94;
    send_bytes(bytes, delay_ms);
}

void ScriptedReceiver::send_after_ns(const std::vector<std::string>& items, int64_t delay_ns) {
    const auto bytes = wire_peer::printable_message('c', items, m_sequence);
    m_sequence = (m_sequence + 1) % 94;
    m_machine.line(m_com).arrive(bytes, m_machine.now_ns() + delay_ns);
}

void ScriptedReceiver::send_start_request(bool offer_compression, int16_t check,
                                          int16_t block_length, int64_t delay_ms) {
    // With true, 2 and 720 the items after the identification are T2, B720, C and R0,0.
    std::vector<std::string> items = {link::identification_item(), "T" + std::to_string(check),
                                      "B" + std::to_string(block_length)};
    if (offer_compression) items.push_back("C");
    items.push_back("R0,0");
    send(items, 1, delay_ms);
}

void ScriptedReceiver::step(platform::line::MemoryLineEnd& line) {
    const auto bytes = line.take_sent();
    if (bytes.empty()) return;
    m_raw.insert(m_raw.end(), bytes.begin(), bytes.end());
    // One time per byte keeps both raw lists in step; bytes taken together share a time.
    m_raw_ns.insert(m_raw_ns.end(), bytes.size(), m_machine.now_ns());
    m_decoder.feed(bytes);
    auto& decoded = m_decoder.events();
    // The decoder's list is copied and emptied before any reaction runs, so no event is delivered
    // twice.
    std::vector<WireEvent> fresh(decoded.begin(), decoded.end());
    decoded.clear();
    for (const auto& event : fresh) {
        // Recorded before reacting, so a reaction that queries this object already finds the
        // current event.
        m_events.push_back(event);
        m_event_ns.push_back(m_machine.now_ns());
        react(event);
    }
}

void ScriptedReceiver::react(const WireEvent& event) {
    if (event.kind == WireEvent::Kind::Message && event.type == 'C') {
        const std::string file_start = item_with(event, 'F');
        // The number is kept because the closing message need not name a file; atoi stops at the
        // comma, so "F3,c.bin" gives 3.
        if (!file_start.empty()) m_last_file = std::atoi(file_start.c_str() + 1);
        // After file 3 the answer is E4, sent as five copies under one sequence number.
        if (m_answer_final && (has_item(event, "E") || has_item(event, "X")))
            send({"E" + std::to_string(m_last_file + 1)}, 5);
    }
    for (auto& reaction : m_reactions)
        reaction(*this, event);
}

std::vector<WireEvent> ScriptedReceiver::messages(char type) const {
    std::vector<WireEvent> out;
    for (const auto& e : m_events)
        if (e.kind == WireEvent::Kind::Message && e.type == type) out.push_back(e);
    return out;
}

std::vector<WireEvent> ScriptedReceiver::blocks() const {
    std::vector<WireEvent> out;
    for (const auto& e : m_events)
        if (e.kind == WireEvent::Kind::Block) out.push_back(e);
    return out;
}

// The decoder gives the partial block that a 'P' item closes before the
// message that carries the item, so a file's data are the blocks between its
// file start and the next message.
std::vector<uint8_t> ScriptedReceiver::file_data(int file_number, int occurrence) const {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const std::string start = item_with(m_events[i], 'F');
        if (m_events[i].kind == WireEvent::Kind::Message && !start.empty() &&
            std::atoi(start.c_str() + 1) == file_number)
            starts.push_back(i);
    }
    std::vector<uint8_t> data;
    if (starts.empty()) return data;
    // A negative occurrence picks the latest announcement, which matters when a restart announces
    // the file again; 0 is the first. One past the last gives no data, just like a file never
    // announced.
    const std::size_t pick =
        occurrence < 0 ? starts.size() - 1 : static_cast<std::size_t>(occurrence);
    if (pick >= starts.size()) return data;
    for (std::size_t i = starts[pick] + 1; i < m_events.size(); ++i) {
        const WireEvent& e = m_events[i];
        if (e.kind == WireEvent::Kind::Message) break;
        if (e.kind == WireEvent::Kind::Block || e.kind == WireEvent::Kind::PartialBlock)
            data.insert(data.end(), e.data.begin(), e.data.end());
    }
    return data;
}

}  // namespace tarnwick::send
