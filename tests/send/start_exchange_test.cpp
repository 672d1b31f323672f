// The wait for the start request and the answer to it: time-out, Esc, the
// items of the answer, the check type and block length the receiver's items
// settle, and the time-out a 'D' item lowers.
#include <gtest/gtest.h>

#include "display/send_status.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/console/keyboard.h"
#include "send/sender_fixture.h"
#include "serial/tick_clock.h"
#include "settings/settings.h"

namespace tarnwick::send {
namespace {

using StartExchange = SenderFixture;

using platform::console::KEY_ESC;

constexpr int64_t SECOND_NS = 1'000'000'000;

// While it waits, the sender wakes a receiver that may already be waiting
// too: a carriage return at once and then every second.
TEST_F(StartExchange, NoStartRequestEndsWithNoResponseAfter600Tenths) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    const int32_t t0 = machine.ticks();
    const int64_t start_ns = machine.now_ns();
    EXPECT_EQ(send({path}), 5);
    const int32_t waited = serial::tenths_between(t0, machine.ticks());
    EXPECT_GE(waited, 600);
    EXPECT_LT(waited, 615);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_NO_RESPONSE);
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    const auto& times = peer.raw_times();
    // The expected vector is as long as what was sent, so this checks only that nothing but
    // carriage returns went out; their number is checked next.
    EXPECT_EQ(peer.raw(), std::vector<uint8_t>(times.size(), '\r'));
    // One per second from 0 gives 60 within 60 seconds. At the longest gap allowed below, 1.1
    // seconds, the 55th leaves at 59.4 seconds, which sets the lower bound.
    ASSERT_GE(times.size(), 55u);
    ASSERT_LE(times.size(), 60u);
    EXPECT_LT(times[0] - start_ns, SECOND_NS / 100);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i] - times[i - 1], 95 * SECOND_NS / 100) << i;  // by the tick clock
        EXPECT_LT(times[i] - times[i - 1], 11 * SECOND_NS / 10) << i;
    }
}

TEST_F(StartExchange, CarriageReturnsStopWhenTheStartRequestArrives) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    // 2.5 seconds lies between the third carriage return, at 2 seconds, and the fourth, due at 3,
    // so a late stop would show as an extra one.
    peer.send_start_request(false, 2, 720, 2500);
    EXPECT_EQ(send({path}), 0);
    ASSERT_FALSE(peer.messages('R').empty());
    const auto& raw = peer.raw();
    // Three carriage returns (at 0, 1 and 2 seconds), then the answer.
    ASSERT_GT(raw.size(), 4u);
    // 0x01 is the first byte of the answer. Had the sender gone on waking the receiver, a fourth
    // carriage return would stand in its place.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 4),
              (std::vector<uint8_t>{'\r', '\r', '\r', 0x01}));
}

// A carriage return still on its way when the receiver sent its first start
// request makes it send another; that one is answered as the first and is
// no retry. A bare restart request to the start is one.
struct SecondRequestCase {
    const char* name;
    // Items of the message that follows the normal start request.
    std::vector<std::string> second;
    // Expected retry_count of the link block after the transfer.
    int16_t retries;
};

class SecondRequest : public SenderFixture,
                      public ::testing::WithParamInterface<SecondRequestCase> {};

TEST_P(SecondRequest, StartRequestIsAnsweredAndNotCountedAsARetry) {
    const SecondRequestCase& c = GetParam();
    open_port();
    const auto contents = noise_bytes(3000, 3);
    const std::string path = make_file("a.bin", contents);
    peer.send_start_request(false, 2, 720, 100);
    // Both requests are queued before send runs; this one arrives 30 ms after the first and takes
    // the next sequence number, 1.
    peer.send(c.second, 1, 130);
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 2u);
    // The answer names the request it belongs to by sequence number plus 32, which keeps it
    // printable: number 1 becomes '!', so the item is "R!".
    EXPECT_EQ(answers[1].items, (std::vector<std::string>{std::string("R") + char(1 + 32), "T2"}));
    EXPECT_EQ(link::link_block.retry_count, c.retries);
    // The second request may have the file announced again, so the last announcement is taken;
    // from there the data must be complete from the first byte.
    EXPECT_EQ(peer.file_data(1, -1), contents);
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondRequest,
                         ::testing::Values(SecondRequestCase{"StartRequest",
                                                             {link::identification_item(), "T2",
                                                              "B720", "R0,0"},
                                                             0},
                                           SecondRequestCase{"RestartRequest", {"R0,0"}, 1}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(StartExchange, EscDuringTheStartWaitEndsAtOnce) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    // The 'x' in front shows that another key neither ends the wait nor hides the Esc behind it.
    console.push_keys({'x', KEY_ESC});
    const int32_t t0 = machine.ticks();
    EXPECT_EQ(send({path}), 2);
    EXPECT_LT(serial::tenths_between(t0, machine.ticks()), 5);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_USER_CANCELLED);
    // Only the carriage return sent at once is on the line: the next was not yet due, and a cancel
    // before the start request puts out no message.
    EXPECT_EQ(peer.raw(), std::vector<uint8_t>{'\r'});
}

TEST_F(StartExchange, AnswerHoldsOnlyTheRequestsSequenceCharacterAndTheCheckType) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    // A number other than 0 shows that the answer echoes the request: 37 + 32 is 69, 'E', so "RE"
    // is expected. The sender's own numbering still starts at 0.
    peer.send_as(37, {link::identification_item(), "T2", "B720", "R0,0"}, 'c', 100);
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].sequence, 0);
    EXPECT_TRUE(answers[0].check_ok);
    // The whole list is compared, so an echoed block length or any other extra item would fail
    // here.
    EXPECT_EQ(answers[0].items, (std::vector<std::string>{std::string("R") + char(37 + 32), "T2"}));
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_ACKNOWLEDGMENT);
}

struct CheckTypeCase {
    const char* name;
    std::vector<std::string> items;
    // The sender's own setting, as opposed to what the receiver asks for in items.
    uint8_t check_type;
    const char* answered;
};

class CheckTypeNegotiation : public SenderFixture,
                             public ::testing::WithParamInterface<CheckTypeCase> {};

TEST_P(CheckTypeNegotiation, TheAnswerCarriesTheSettledCheck) {
    const CheckTypeCase& c = GetParam();
    settings::program_settings.check_type = c.check_type;
    open_port();
    const std::string path = make_file("a.bin", 3000);
    peer.send(c.items, 1, 100);
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 1u);
    // Item 0 is the R item with the request's sequence character; the check type follows it.
    EXPECT_EQ(answers[0].items.at(1), c.answered);
    // Blocks and file-control messages carry the settled check.
    const auto blocks = peer.blocks();
    // Without this the loops below would pass on a transfer that sent no block.
    ASSERT_FALSE(blocks.empty());
    for (const auto& b : blocks)
        EXPECT_TRUE(b.check_ok);
    for (const auto& m : peer.messages('C'))
        EXPECT_TRUE(m.check_ok);
}

// The checksum is settled only when the sender's setting allows it and the receiver asks with T1
// before its R item. Items behind R0,0 are not read, so a T1 there leaves the CRC in force, as
// does the sender's own CRC setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTypeNegotiation,
    ::testing::Values(
        CheckTypeCase{"SumAskedBeforeTheRequest", {"T1", "R0,0"}, settings::CHECK_CHECKSUM, "T1"},
        CheckTypeCase{
            "SumAskedAfterTheRequestIsNeverRead", {"R0,0", "T1"}, settings::CHECK_CHECKSUM, "T2"},
        CheckTypeCase{"OwnCrcSettingWins", {"T1", "R0,0"}, settings::CHECK_CRC, "T2"},
        CheckTypeCase{"CrcAsked", {"T2", "R0,0"}, settings::CHECK_CHECKSUM, "T2"}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct BlockLengthCase {
    const char* name;
    int32_t baud;
    int proposal;  // the start request's B item
    // Expected both in the B item of the file's header and as the data size of the blocks.
    std::size_t block_length;
};

class BlockLength : public SenderFixture, public ::testing::WithParamInterface<BlockLengthCase> {};

TEST_P(BlockLength, FromTheLineSpeedAndTheReceiversProposal) {
    const BlockLengthCase& c = GetParam();
    open_port(c.baud);
    // 2100 bytes fill at least one block even at the largest length, 2048, with 52 bytes left
    // over.
    const std::string path = make_file("a.bin", 2100);
    peer.send_start_request(false, 2, static_cast<int16_t>(c.proposal));
    EXPECT_EQ(send({path}), 0);
    const auto header = peer.messages('C').at(0);
    EXPECT_EQ(item_with(header, 'B'), "B" + std::to_string(c.block_length));
    const auto blocks = peer.blocks();
    ASSERT_FALSE(blocks.empty());
    for (const auto& b : blocks)
        EXPECT_EQ(b.data.size(), c.block_length);
}

// With a proposal of 4096 the line speed sets the length: 128 at 300 baud, 720 at 2400 and 2048 at
// 115200. A smaller proposal wins over the speed's value, but not below 128, so 50 also gives 128.
INSTANTIATE_TEST_SUITE_P(Cases, BlockLength,
                         ::testing::Values(BlockLengthCase{"Baud300", 300, 4096, 128},
                                           BlockLengthCase{"Baud2400", 2400, 4096, 720},
                                           BlockLengthCase{"Baud115200", 115200, 4096, 2048},
                                           BlockLengthCase{"ProposalBelowTheMinimum", 115200, 50,
                                                           128},
                                           BlockLengthCase{"Proposal720", 115200, 720, 720}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(StartExchange, BlockLengthItemsAfterTheFirstFileAreIgnored) {
    open_port();
    const std::string a = make_file("a.bin", 3000, 1);
    const std::string b = make_file("b.bin", 3000, 2);
    peer.send_start_request(false, 2, 720);
    // The first message with an F item triggers the B128. The flag lives in the closure and keeps
    // the second file's announcement from sending it again.
    peer.on_event([sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Message && !item_with(e, 'F').empty()) {
            sent = true;
            p.send({"B128"});
        }
    });
    EXPECT_EQ(send({a, b}), 0);
    // The blocks of both files are checked, so the late item must not take effect at the second
    // file either.
    for (const auto& block : peer.blocks())
        EXPECT_EQ(block.data.size(), 720u);
}

struct TimingCase {
    const char* name;
    // What the receiver asks for in its D item.
    int seconds;
    // The D item the sender puts in its first file header, that is, the time-out it settled on.
    const char* header_item;
    int32_t silence_tenths;  // the poll's no-response limit that follows
};

class TimingItem : public SenderFixture, public ::testing::WithParamInterface<TimingCase> {};

// A receiver that never gives the final answer: the lowered time-out shortens
// the poll's limit below the final wait's 600 tenths.
TEST_P(TimingItem, LowersTheTimeoutButNeverRaisesIt) {
    const TimingCase& c = GetParam();
    open_port();
    const std::string path = make_file("a.bin", 500);
    peer.set_answer_final(false);
    // The silence is counted from the arrival of the request, the last thing the receiver sends,
    // 100 ms from now. The 500 bytes of data take only about 43 ms at 115200 baud, well inside the
    // tolerance below.
    const int64_t start_ns = machine.now_ns() + 100 * 1000000LL;
    peer.send({link::identification_item(), "D" + std::to_string(c.seconds), "R0,0"}, 1, 100);
    EXPECT_EQ(send({path}), 5);
    EXPECT_EQ(item_with(peer.messages('C').at(0), 'D'), c.header_item);
    const int64_t ended_ns = machine.now_ns();
    const int64_t waited_tenths = (ended_ns - start_ns) / 100000000LL;
    EXPECT_GE(waited_tenths, c.silence_tenths - 5);
    EXPECT_LE(waited_tenths, c.silence_tenths + 10);
}

// A request for 5 seconds is lifted to 10 and gives up after 30 seconds of silence; one for 120 is
// held at 60 and leaves the limit at 60 seconds.
INSTANTIATE_TEST_SUITE_P(Cases, TimingItem,
                         ::testing::Values(TimingCase{"Five", 5, "D10", 300},
                                           TimingCase{"OneHundredTwenty", 120, "D60", 600}),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tarnwick::send
