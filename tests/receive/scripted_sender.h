// A scripted sending side for the receiver's tests. It sits on the far end of
// COM1's memory line: at every machine step it takes what the receiver sent,
// picks out the receiver's printable messages and hands each new one (a new
// sequence; the copies of a message share one) to the test's handler, which
// answers with sender frames built with wire_peer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/line/memory_line_end.h"
#include "support/test_machine.h"
#include "support/wire_peer.h"

namespace receive_test {

using wire_peer::Bytes;

struct ReceivedMessage {
    int64_t at_ns = 0;  // machine time when the message was complete
    int sequence = -1;
    std::string text;
    std::vector<std::string> items;
    bool starts_with(char letter) const { return !items.empty() && items[0][0] == letter; }
    // The sequence character the sender's answer must carry.
    std::string answer_item() const { return std::string("R") + char(sequence + 32); }
};

class ScriptedSender {
public:
    using MessageHandler = std::function<void(ScriptedSender&, const ReceivedMessage&)>;
    using StepHandler = std::function<void(ScriptedSender&)>;

    explicit ScriptedSender(platform::pc::TestMachine& machine);

    // Called once for each new message (copies with the same sequence are not
    // passed again, as the real sender drops them).
    void on_message(MessageHandler handler) { m_on_message = std::move(handler); }
    // Called at every machine step, for actions at a given time.
    void on_step(StepHandler handler) { m_on_step = std::move(handler); }

    // Queues bytes on the line, available delay_ns from now.
    void send(const Bytes& bytes, int64_t delay_ns = 0);
    int64_t now_ns() const { return m_machine.now_ns(); }

    // Every copy with a good check, and the distinct messages.
    const std::vector<ReceivedMessage>& copies() const { return m_copies; }
    const std::vector<ReceivedMessage>& messages() const { return m_messages; }
    // Copies whose sequence equals that of the message given.
    int copies_of(const ReceivedMessage& message) const;
    // Every byte the receiver sent.
    const Bytes& line() const { return m_line; }

private:
    void step(platform::line::MemoryLineEnd& line);
    void take(uint8_t byte);
    void frame_complete();

    platform::pc::TestMachine& m_machine;
    MessageHandler m_on_message;
    StepHandler m_on_step;
    Bytes m_line;
    Bytes m_frame;  // bytes after a frame start, BS dropped
    bool m_in_frame = false;
    std::vector<ReceivedMessage> m_copies;
    std::vector<ReceivedMessage> m_messages;
};

}  // namespace receive_test
