// Faults of the plain reading of the receiver's rules, each reproduced on
// the line: a rejected partial block followed by a file start, a completed
// destination file at a failed tear-down, a key pressed as the transfer
// ends, a second compressed-data item, and a sender held by a noise XOFF.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/receive_status.h"
#include "receive/receiver_state.h"
#include "receiver_fixture.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::SenderScript;

class MendTest : public ReceiverFixture {
protected:
    // A one-file batch of 900 bytes up to its first block of 512.
    static SenderScript first_block(const ReceivedMessage& start, const SentFile& file) {
        SenderScript script = begin_batch(start, {file});
        script.data(file.contents.substr(0, 512));
        return script;
    }

    // The rest of that file behind the first block, and the end.
    static Bytes rest_of_file(const SenderScript& first, const SentFile& file) {
        SenderScript rest(512);
        rest.set_sequence(first.sequence());
        rest.data(file.contents.substr(512));
        rest.message('C', {rest.partial_item(), "E"});
        return rest.bytes();
    }
};

// "P<n>,<check>" with a check that does not fit.
std::string wrong_partial(SenderScript& script) {
    const std::string item = script.partial_item();
    const std::size_t comma = item.find(',');
    const unsigned check = static_cast<unsigned>(std::stoul(item.substr(comma + 1)));
    return item.substr(0, comma + 1) + std::to_string((check + 1) & 0xFFFF);
}

TEST_F(MendTest, RejectedPartialBlockEndsItsMessage) {
    const SentFile one{"ONE.TXT", file_contents(700, 'o'), "", false};
    const SentFile two{"TWO.TXT", file_contents(400, 't'), "", false};
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) {
            SenderScript script = begin_batch(m, {one, two});
            script.data(one.contents);
            Items items = {wrong_partial(script)};
            for (auto& item : file_start(2, two))
                items.push_back(item);
            script.message('C', items);
            script.data(two.contents);
            s.send(script.bytes());
        } else if (m.starts_with('R')) {
            EXPECT_EQ(m.items, Items{"R1,512"});
            SenderScript script(128);
            script.answer({m.answer_item(), "T2", "B128", "f1", "o512"});
            script.data(one.contents.substr(512));
            Items items = {script.partial_item()};
            for (auto& item : file_start(2, two))
                items.push_back(item);
            script.message('C', items);
            script.data(two.contents);
            script.message('C', {script.partial_item(), "E"});
            s.send(script.bytes());
        }
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(read_file(destination + "ONE.TXT"), one.contents);
    EXPECT_EQ(read_file(destination + "TWO.TXT"), two.contents);
}

// The one file of a destination file has completed; a second file start
// cannot be opened and its cancel goes unanswered.
TEST_F(MendTest, TearDownKeepsACompletedDestinationFile) {
    settings::program_settings.receive_path = destination + "NEW.DAT";
    destination_is_file = 1;
    const SentFile one{"ONE.TXT", file_contents(700, 'o'), "", false};
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        SenderScript script = begin_batch(m, {one});
        script.data(one.contents);
        script.message('C', {script.partial_item(), "F2,TWO.TXT", "s100"});
        s.send(script.bytes());
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_DISK_ERROR);
    EXPECT_EQ(messages_starting('X').size(), 5u);
    EXPECT_EQ(read_file(destination + "NEW.DAT"), one.contents);
}

TEST_F(MendTest, KeyPressedAsTheFinalAnswerGoesOutChangesNothing) {
    const SentFile file{"A.TXT", file_contents(900), "", false};
    peer->on_message([this, file](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) s.send(whole_batch(m, {file}));
        if (m.starts_with('E')) console->push_key(KEY_ESC);
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(messages_starting('X').empty());
    EXPECT_EQ(settings::program_settings.exit_status, 0);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

struct CompressedCase {
    const char* label;
    Items extra_items;  // after the file start's own C
};

TEST_F(MendTest, CompressedDataItemTwiceDoesNotStackDecompressors) {
    const CompressedCase cases[] = {{"once", {}}, {"twice", {"C"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const SentFile file{"Z.TXT", std::string(3000, 'z') + file_contents(3000), "", true};
        const Items extra = c.extra_items;
        peer->on_message([file, extra](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            SenderScript script = begin_batch(m, {file}, 512, extra);
            const Bytes data = line_data(file);
            script.data(data);
            close_file(script, data.size(), 512, {"E"});
            s.send(script.bytes());
        });
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + "Z.TXT"), file.contents);
    }
}

// A noise byte that the sender took for XOFF stops its transmitter after the
// first block; nothing more leaves it until an XON arrives, while it still
// reads the receiver's messages. The receiver must get it going again, within
// a second and a half, both when the data fall silent mid-file and when a
// restart request goes unanswered.
struct HeldSenderCase {
    const char* label;
    bool damaged_second_block;  // a restart request meets the hold
    std::size_t requests;       // restart requests the receiver sends
};

constexpr int64_t LONGEST_HOLD_NS = 1'500'000'000;

TEST_F(MendTest, SenderHeldByANoiseXoffIsReleased) {
    const HeldSenderCase cases[] = {{"silent stream", false, 0},
                                    {"unanswered restart request", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const SentFile file{"A.TXT", file_contents(900), "", false};
        bool held = false;
        std::size_t held_from = 0;  // line position at which the hold began
        int64_t held_at_ns = 0, released_at_ns = 0;
        Bytes queued;
        peer->on_step([&](ScriptedSender& s) {
            if (!held) return;
            const auto& line = s.line();
            if (std::find(line.begin() + static_cast<std::ptrdiff_t>(held_from), line.end(),
                          serial::XON) == line.end())
                return;
            held = false;
            released_at_ns = s.now_ns();
            s.send(queued);
            queued.clear();
        });
        peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) {
                SenderScript script = first_block(m, file);
                if (c.damaged_second_block) {
                    script.data(std::string(512, 'z'));
                    Bytes bytes = script.bytes();
                    bytes[bytes.size() - 20] ^= 0x20;  // a data byte
                    s.send(bytes);
                } else {
                    s.send(script.bytes());
                    queued = rest_of_file(script, file);
                }
                held = true;
                held_from = s.line().size();
                held_at_ns = s.now_ns();
            } else if (m.starts_with('R')) {
                // Every request replaces the answer queued for an earlier one.
                SenderScript script(128);
                script.answer({m.answer_item(), "T2", "B128", "f1", "o512"});
                script.data(file.contents.substr(512));
                script.message('C', {script.partial_item(), "E"});
                if (held) {
                    queued = script.bytes();
                } else {
                    s.send(script.bytes());
                }
            }
        });
        run(115200, serial::FLOW_SEND_XOFF);
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
        ASSERT_GT(released_at_ns, 0);
        EXPECT_LT(released_at_ns - held_at_ns, LONGEST_HOLD_NS);
        EXPECT_EQ(messages_starting('t').size(), 0u);
        EXPECT_EQ(messages_starting('R').size(), c.requests);
    }
}

// A sender that only pauses mid-file for two and a half seconds is asked to
// go on once, and only where XOFF/XON is the handshake: an XON means
// nothing to a sender that obeys RTS/CTS or nothing at all.
TEST_F(MendTest, AQuietStreamIsAskedOnceToGoOn) {
    const struct {
        uint8_t flow_flags;
        long xons;
    } cases[] = {{serial::FLOW_SEND_XOFF, 1}, {0, 0}, {serial::RAISE_RTS | serial::GATE_CTS, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flow_flags));
        TearDown();
        SetUp();
        const SentFile file{"A.TXT", file_contents(900), "", false};
        peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            const SenderScript script = first_block(m, file);
            s.send(script.bytes());
            s.send(rest_of_file(script, file), 2'500'000'000);
        });
        run(115200, c.flow_flags);
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
        EXPECT_EQ(std::count(peer->line().begin(), peer->line().end(), serial::XON), c.xons);
    }
}

}  // namespace
}  // namespace receive_test
