// The wait for the start request and the answer to it: time-out, Esc, the
// items of the answer, the check type and block length the receiver's items
// settle, and the time-out a 'D' item lowers.
#include <gtest/gtest.h>

#include "display/send_status.h"
#include "link/protocol_items.h"
#include "platform/console/keyboard.h"
#include "send/sender_fixture.h"
#include "serial/tick_clock.h"
#include "settings/settings.h"

namespace tarnwick::send {
namespace {

using StartExchange = SenderFixture;

using platform::console::KEY_ESC;

TEST_F(StartExchange, NoStartRequestEndsWithNoResponseAfter600Tenths) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    const int32_t t0 = machine.ticks();
    EXPECT_EQ(send({path}), 5);
    const int32_t waited = serial::tenths_between(t0, machine.ticks());
    EXPECT_GE(waited, 600);
    EXPECT_LT(waited, 615);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_NO_RESPONSE);
    EXPECT_TRUE(peer.raw().empty());
    EXPECT_EQ(settings::program_settings.exit_status, 1);
}

TEST_F(StartExchange, EscDuringTheStartWaitEndsAtOnce) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    console.push_keys({'x', KEY_ESC});
    const int32_t t0 = machine.ticks();
    EXPECT_EQ(send({path}), 2);
    EXPECT_LT(serial::tenths_between(t0, machine.ticks()), 5);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_USER_CANCELLED);
    EXPECT_TRUE(peer.raw().empty());
}

TEST_F(StartExchange, AnswerHoldsOnlyTheRequestsSequenceCharacterAndTheCheckType) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    peer.send_as(37, {link::identification_item(), "T2", "B720", "R0,0"}, 'c', 100);
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].sequence, 0);
    EXPECT_TRUE(answers[0].check_ok);
    EXPECT_EQ(answers[0].items, (std::vector<std::string>{std::string("R") + char(37 + 32), "T2"}));
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_ACKNOWLEDGMENT);
}

struct CheckTypeCase {
    const char* name;
    std::vector<std::string> items;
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
    EXPECT_EQ(answers[0].items.at(1), c.answered);
    // Blocks and file-control messages carry the settled check.
    const auto blocks = peer.blocks();
    ASSERT_FALSE(blocks.empty());
    for (const auto& b : blocks)
        EXPECT_TRUE(b.check_ok);
    for (const auto& m : peer.messages('C'))
        EXPECT_TRUE(m.check_ok);
}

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
    std::size_t block_length;
};

class BlockLength : public SenderFixture, public ::testing::WithParamInterface<BlockLengthCase> {};

TEST_P(BlockLength, FromTheLineSpeedAndTheReceiversProposal) {
    const BlockLengthCase& c = GetParam();
    open_port(c.baud);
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
    peer.on_event([sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Message && !item_with(e, 'F').empty()) {
            sent = true;
            p.send({"B128"});
        }
    });
    EXPECT_EQ(send({a, b}), 0);
    for (const auto& block : peer.blocks())
        EXPECT_EQ(block.data.size(), 720u);
}

struct TimingCase {
    const char* name;
    int seconds;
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
    const int64_t start_ns = machine.now_ns() + 100 * 1000000LL;
    peer.send({link::identification_item(), "D" + std::to_string(c.seconds), "R0,0"}, 1, 100);
    EXPECT_EQ(send({path}), 5);
    EXPECT_EQ(item_with(peer.messages('C').at(0), 'D'), c.header_item);
    const int64_t ended_ns = machine.now_ns();
    const int64_t waited_tenths = (ended_ns - start_ns) / 100000000LL;
    EXPECT_GE(waited_tenths, c.silence_tenths - 5);
    EXPECT_LE(waited_tenths, c.silence_tenths + 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimingItem,
                         ::testing::Values(TimingCase{"Five", 5, "D10", 300},
                                           TimingCase{"OneHundredTwenty", 120, "D60", 600}),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tarnwick::send
