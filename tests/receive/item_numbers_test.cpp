// Numbers in the sender's items at and beyond the widths their fields are
// kept in: a number too large for its field is read as one value the
// handling already knows, never wrapped into a valid-looking one.
#include <gtest/gtest.h>

#include "display/receive_status.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "receive/receiver_state.h"
#include "receiver_fixture.h"

namespace receive_test {
namespace {

using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::SenderScript;

using ItemNumbers = ReceiverFixture;

struct NumberCase {
    const char* item;  // after the first file's start, in its message
    int64_t (*field)();
    int64_t expected;
};

int64_t batch_total() {
    return receive::receiver_state.announced_total;
}
int64_t files_announced() {
    return receive::receiver_state.announced_files;
}
int64_t file_size() {
    return receive::receiver_state.announced_size;
}
int64_t timeout_tenths() {
    return link::link_block.timeout_tenths;
}

TEST_F(ItemNumbers, NumbersBeyondTheirFieldNeverWrap) {
    const NumberCase cases[] = {
        // S and s are kept signed 32-bit; beyond that they are not announced.
        {"S2147483647", batch_total, 2147483647},
        {"S2147483648", batch_total, -1},
        {"S4294967297", batch_total, -1},
        {"S99999999999999999999", batch_total, -1},
        {"s2147483647", file_size, 2147483647},
        {"s4294967396", file_size, -1},
        {"s-99999999999999999999", file_size, -1},
        // N is kept signed 16-bit: a larger count is as many as it holds.
        {"N32767", files_announced, 32767},
        {"N65538", files_announced, 32767},
        {"N99999999999999999999", files_announced, 32767},
        // D: seconds, signed 16-bit, times ten.
        {"D32767", timeout_tenths, 327670},
        {"D32768", timeout_tenths, 327670},
        {"D4294967302", timeout_tenths, 327670},
        {"D99999999999999999999", timeout_tenths, 327670},
        {"D-99999999999999999999", timeout_tenths, -327680},
    };
    const SentFile file{"ONE.TXT", file_contents(700), "", false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        const std::string case_item = c.item;
        peer->on_message([file, case_item](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            SenderScript script(512);
            script.answer({m.answer_item(), "T2"});
            Items items = {link::identification_item(), "B512"};
            for (auto& item : file_start(1, file))
                items.push_back(item);
            items.push_back(case_item);
            script.message('C', items);
            script.data(file.contents);
            script.message('C', {script.partial_item(), "E"});
            s.send(script.bytes());
        });
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(c.field(), c.expected);
        EXPECT_EQ(read_file(destination + "ONE.TXT"), file.contents);
    }
}

// Sizes within 32 bits each that add up beyond them: the batch's figures
// stop at the largest value instead of wrapping negative.
TEST_F(ItemNumbers, AnnouncedSizesAddUpWithoutWrapping) {
    const SentFile one{"ONE.TXT", file_contents(300, 'o'), "", false};
    const SentFile two{"TWO.TXT", file_contents(300, 't'), "", false};
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        SenderScript script(512);
        script.answer({m.answer_item(), "T2"});
        script.message('C', {link::identification_item(), "B512", "F1,ONE.TXT", "s2147483647"});
        script.data(one.contents);
        script.message('C', {script.partial_item(), "F2,TWO.TXT", "s2147483647"});
        script.data(two.contents);
        script.message('C', {script.partial_item(), "E"});
        s.send(script.bytes());
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(link::link_block.sizes_before_file, 2147483647);
    EXPECT_EQ(read_file(destination + "TWO.TXT"), two.contents);
}

// A file number or check type too large for its field matches nothing: the
// message is malformed, as for any other wrong number.
TEST_F(ItemNumbers, FileNumberOrCheckTypeBeyondTheFieldIsMalformed) {
    const Items cases[] = {
        {"F65537,A.TXT", "s10"},
        {"F4294967297,A.TXT", "s10"},
        {"T65538", "F1,A.TXT", "s10"},
        {"T4294967298", "F1,A.TXT", "s10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.front());
        TearDown();
        SetUp();
        peer->on_message([c](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            SenderScript script(512);
            script.answer({m.answer_item(), "T2"});
            Items items = {link::identification_item(), "B512"};
            items.insert(items.end(), c.begin(), c.end());
            script.message('C', items);
            s.send(script.bytes());
        });
        run();
        EXPECT_EQ(result, display::RECEIVE_MALFORMED);
        EXPECT_EQ(closing_message(), "Error in message format.");
    }
}

}  // namespace
}  // namespace receive_test
