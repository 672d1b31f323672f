// The start of a receive: the start request's items, when it is sent, and
// the ways the start wait ends.
#include <gtest/gtest.h>

#include <optional>

#include "display/receive_status.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "receive/receiver_state.h"
#include "receiver_fixture.h"
#include "serial/receive_ring.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

using namespace tarnwick;
using Items = std::vector<std::string>;

class StartTest : public ReceiverFixture {
protected:
    // Ends the wait with Esc as soon as the count-th request is seen.
    void escape_on_request(std::size_t count = 1) {
        peer->on_message([this, count](ScriptedSender& s, const ReceivedMessage&) {
            if (s.messages().size() == count) console->push_key(KEY_ESC);
        });
    }
};

struct StartRequestCase {
    int32_t baud;
    uint8_t check_type;
    uint8_t compress;
    Items items_after_identification;
};

TEST_F(StartTest, RequestItemsFollowSpeedCheckAndCompression) {
    const StartRequestCase cases[] = {
        {2400, settings::CHECK_CRC, 1, {"T2", "B720", "C", "R0,0"}},
        {2400, settings::CHECK_CHECKSUM, 0, {"T1", "B720", "R0,0"}},
        {115200, settings::CHECK_CRC, 1, {"T2", "B2048", "C", "R0,0"}},
        {115200, settings::CHECK_CHECKSUM, 0, {"T1", "B2048", "R0,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        TearDown();
        SetUp();
        settings::program_settings.check_type = c.check_type;
        settings::program_settings.compress_enabled = c.compress;
        escape_on_request();
        run(c.baud);
        ASSERT_FALSE(peer->messages().empty());
        const ReceivedMessage& request = peer->messages()[0];
        EXPECT_EQ(request.sequence, 0);
        ASSERT_EQ(request.items.size(), c.items_after_identification.size() + 1);
        EXPECT_EQ(request.items[0], link::identification_item());
        EXPECT_EQ(Items(request.items.begin() + 1, request.items.end()),
                  c.items_after_identification);
    }
}

// The retry count is a figure from the start: 0 until the first retry.
TEST_F(StartTest, PanelShowsNoRetriesYetAsZero) {
    std::string retries;
    peer->on_message([this, &retries](ScriptedSender&, const ReceivedMessage&) {
        retries = console->text(4, 35, 2);
        console->push_key(KEY_ESC);
    });
    run();
    EXPECT_EQ(retries, "0 ");
}

// A sender already waiting needs no carriage return to get the first one.
TEST_F(StartTest, FirstRequestLeavesAtOnce) {
    escape_on_request();
    run();
    ASSERT_EQ(peer->messages().size(), 1u);
    EXPECT_LT(peer->messages()[0].at_ns, SECOND_NS / 20);
}

TEST_F(StartTest, CarriageReturnSendsTheRequestAtOnce) {
    for (uint8_t cr : {uint8_t{0x0D}, uint8_t{0x8D}}) {
        SCOPED_TRACE(int(cr));
        TearDown();
        SetUp();
        escape_on_request(2);
        peer->send({cr}, SECOND_NS);
        run();
        ASSERT_EQ(peer->messages().size(), 2u);
        EXPECT_GT(peer->messages()[1].at_ns, SECOND_NS);
        EXPECT_LT(peer->messages()[1].at_ns, 12 * SECOND_NS / 10);
    }
}

// A carriage return right behind the first request gets another request at
// once, whether it crossed that request on the line (the sender answers
// both, and the answer to the first is passed over) or the sender joined the
// line after the request had gone and never heard it.
TEST_F(StartTest, CarriageReturnRightBehindTheRequestGetsAnotherAtOnce) {
    for (const bool heard_first : {true, false}) {
        SCOPED_TRACE(heard_first ? "crossed" : "unheard");
        TearDown();
        SetUp();
        const SentFile file{"A.TXT", file_contents(3000), "", false};
        peer->send({'\r'}, SECOND_NS / 100);
        peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            if (heard_first) {
                s.send(whole_batch(m, {file}), SECOND_NS / 100);
            } else if (s.messages().size() > 1) {
                s.send(whole_batch(m, {file}));
            }
        });
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        const auto requests = messages_starting('V');
        EXPECT_EQ(requests.size(), 2u);
        if (requests.size() >= 2) {
            EXPECT_LT(requests[1].at_ns, SECOND_NS / 20);
        }
        EXPECT_EQ(link::link_block.retry_count, 0);
        EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
    }
}

// One that arrives later, on a line slow to answer, provokes a second
// request. The sender answers both, the first answer first: that one is a
// late answer, passed over, and the start goes on with the second.
TEST_F(StartTest, AnswerToAnEarlierStartRequestIsPassedOver) {
    const SentFile file{"A.TXT", file_contents(3000), "", false};
    peer->send({'\r'}, 6 * SECOND_NS / 10);
    std::optional<ReceivedMessage> first;
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        if (!first) {
            first = m;
            return;
        }
        s.send(whole_batch(*first, {file}));
        s.send(whole_batch(m, {file}));
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(messages_starting('V').size(), 2u);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

TEST_F(StartTest, NoSenderGivesUpAfterAHundredSeconds) {
    run();
    const auto& requests = peer->messages();
    ASSERT_GE(requests.size(), 24u);
    ASSERT_LE(requests.size(), 25u);
    EXPECT_LT(requests[0].at_ns, SECOND_NS / 20);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].starts_with('V'));
        if (i == 0) continue;
        EXPECT_GT(requests[i].at_ns - requests[i - 1].at_ns, 4 * SECOND_NS) << i;
        EXPECT_LT(requests[i].at_ns - requests[i - 1].at_ns, 43 * SECOND_NS / 10) << i;
    }
    EXPECT_GT(machine->now_ns(), 100 * SECOND_NS);
    EXPECT_EQ(result, display::RECEIVE_START_FAILED);
    EXPECT_EQ(closing_message(), "Transfer failed - no response from remote system");
    EXPECT_EQ(settings::program_settings.exit_status, 1);
}

// A line full of frame starts, each cutting off the message before it: the
// start limit still ends the wait while they keep coming.
TEST_F(StartTest, FrameStartsWithoutEndDoNotHoldOffTheStartLimit) {
    constexpr int64_t STEP_NS = SECOND_NS / 2;
    constexpr int64_t FLOOD_UNTIL_NS = 200 * SECOND_NS;
    const Bytes chunk{0xFB, 0x01};
    int64_t next_ns = 0;
    peer->on_step([&](ScriptedSender& s) {
        if (s.now_ns() < next_ns || s.now_ns() > FLOOD_UNTIL_NS) return;
        s.send(chunk);
        next_ns = s.now_ns() + STEP_NS;
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_START_FAILED);
    EXPECT_LT(machine->now_ns(), 115 * SECOND_NS);
    // The ring outlives the port; what the flood left in it is no later test's.
    serial::ring_reset(serial::receive_ring);
}

// A caller who hangs up before any sender starts: the wait ends once the
// carrier has been gone for its grace, not at the start limit.
TEST_F(StartTest, LostCarrierEndsTheWait) {
    drop_carrier();
    run();
    EXPECT_EQ(result, display::RECEIVE_START_FAILED);
    EXPECT_EQ(receive::receiver_state.end_reason, display::RECEIVE_EVENT_CARRIER_LOST);
    EXPECT_LT(machine->now_ns(), 20 * SECOND_NS);
    EXPECT_EQ(closing_message(), "Can't start transfer.");
    EXPECT_EQ(settings::program_settings.exit_status, 1);
}

// Nothing but the first request, which leaves at once, reaches the line.
TEST_F(StartTest, EscapeEndsTheWaitWithoutSendingAnythingMore) {
    console->push_key(KEY_ESC);
    run();
    ASSERT_EQ(peer->messages().size(), 1u);
    EXPECT_TRUE(peer->messages()[0].starts_with('V'));
    EXPECT_EQ(result, display::RECEIVE_USER_ABORT);
    EXPECT_EQ(closing_message(), "User cancelled transfer");
    EXPECT_EQ(settings::program_settings.exit_status, 1);
}

TEST_F(StartTest, EscapeOrCtrlXFromTheLineIsARemoteAbort) {
    for (uint8_t byte : {uint8_t{27}, uint8_t{24}}) {
        SCOPED_TRACE(int(byte));
        TearDown();
        SetUp();
        peer->send({'x', byte}, SECOND_NS);
        run();
        EXPECT_EQ(result, display::RECEIVE_REMOTE_ABORT);
        EXPECT_EQ(closing_message(), "Transfer cancelled by remote system");
        EXPECT_EQ(settings::program_settings.exit_status, 1);
    }
}

TEST_F(StartTest, NoMemoryForTheRecordsEndsBeforeAnythingIsSent) {
    const uint32_t free_before = platform::dos::free_memory();
    platform::dos::set_free_memory(200);
    run();
    platform::dos::set_free_memory(free_before);
    EXPECT_TRUE(peer->line().empty());
    EXPECT_EQ(settings::program_settings.exit_status, 1);
}

// The answer's sequence character is ';' when the request carried 27: it must
// be read by its position, not by splitting the text at ";" first.
TEST_F(StartTest, AnswerToRequestTwentySevenIsReadByPosition) {
    const SentFile file{"A.TXT", file_contents(300), "", false};
    // Carriage returns far enough apart that each sends the request again.
    for (int i = 1; i <= 27; ++i)
        peer->send(Bytes{'\r'}, i * 6 * SECOND_NS / 10);
    peer->on_message([file](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.sequence != 27) return;
        ASSERT_EQ(m.answer_item(), "R;");
        s.send(whole_batch(m, {file}));
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
    EXPECT_EQ(messages_starting('V').size(), 28u);
}

}  // namespace
}  // namespace receive_test
