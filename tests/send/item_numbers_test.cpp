// Numbers in the receiver's items at and beyond the widths their fields are
// kept in: a number too large for its field reads as the nearest value the
// field holds, never as one wrapped around into a small, valid-looking one.
#include <gtest/gtest.h>

#include "display/send_status.h"
#include "link/protocol_items.h"
#include "send/sender_fixture.h"
#include "settings/settings.h"

namespace tarnwick::send {
namespace {

struct StartNumberCase {
    const char* item;  // in the start request, before R0,0
    const char* answered_check;
    const char* header_block_length;
    const char* header_timing;
};

class StartNumbers : public SenderFixture, public ::testing::WithParamInterface<StartNumberCase> {};

// With sums asked for by this side, only a T item of 2 (or none) brings CRC;
// at 115200 baud the block length is 2048 unless lowered; the time-out 60 s
// unless lowered.
TEST_P(StartNumbers, BeyondTheirFieldNeverWrap) {
    const StartNumberCase& c = GetParam();
    settings::program_settings.check_type = settings::CHECK_CHECKSUM;
    open_port();
    const std::string path = make_file("a.bin", 3000);
    peer.send({link::identification_item(), c.item, "R0,0"}, 1, 100);
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].items.at(1), c.answered_check);
    const auto header = peer.messages('C').at(0);
    EXPECT_EQ(item_with(header, 'B'), c.header_block_length);
    EXPECT_EQ(item_with(header, 'D'), c.header_timing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartNumbers,
    ::testing::Values(StartNumberCase{"T2", "T2", "B2048", "D60"},
                      StartNumberCase{"T65538", "T1", "B2048", "D60"},  // would wrap to 2
                      StartNumberCase{"T4294967298", "T1", "B2048", "D60"},
                      StartNumberCase{"B32767", "T2", "B2048", "D60"},
                      StartNumberCase{"B4294967424", "T2", "B2048", "D60"},  // would wrap to 128
                      StartNumberCase{"B-99999999999999999999", "T2", "B128", "D60"},
                      StartNumberCase{"D32767", "T2", "B2048", "D60"},
                      StartNumberCase{"D300000000", "T2", "B2048", "D60"},
                      StartNumberCase{"D4294967301", "T2", "B2048", "D60"},  // would wrap to 5
                      StartNumberCase{"D99999999999999999999", "T2", "B2048", "D60"},
                      StartNumberCase{"D-99999999999999999999", "T2", "B2048", "D10"}),
    [](const auto& tp) { return "Case" + std::to_string(tp.index); });

struct RestartNumberCase {
    const char* request;  // sent after the first data block
    int16_t result;
    const char* answered_offset;  // nullptr: the answer never leaves
    bool abandoned;               // the file's data stop and its end carries A
};

class RestartNumbers : public SenderFixture,
                       public ::testing::WithParamInterface<RestartNumberCase> {};

// A file number beyond 16 bits names no file in the table; an offset beyond
// 32 bits is the largest one, past the end of any file: its data are not
// sent and the file is abandoned.
TEST_P(RestartNumbers, BeyondTheirFieldNeverWrap) {
    const RestartNumberCase& c = GetParam();
    open_port();
    const std::string path = make_file("a.bin", 3000);
    peer.send_start_request(false, 2, 720);
    const std::string request = c.request;
    peer.on_event([request, sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Block) {
            sent = true;
            p.send({request});
        }
    });
    EXPECT_EQ(send({path}), c.result);
    const auto answers = peer.messages('R');
    if (c.answered_offset == nullptr) {
        EXPECT_EQ(answers.size(), 1u);
        return;
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(item_with(answers[1], 'o'), c.answered_offset);
    const auto closing = peer.messages('C').back();
    EXPECT_EQ(has_item(closing, "A"), c.abandoned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartNumbers,
    ::testing::Values(RestartNumberCase{"R1,0", display::TRANSFER_OK, "o0", false},
                      RestartNumberCase{"R1,3000", display::TRANSFER_OK, "o3000", false},
                      RestartNumberCase{"R1,3001", display::TRANSFER_OK, "o3001", true},
                      RestartNumberCase{"R65537,0", display::TRANSFER_MESSAGE_FORMAT, nullptr,
                                        false},  // would wrap to file 1
                      RestartNumberCase{"R1,2147483647", display::TRANSFER_OK, "o2147483647", true},
                      RestartNumberCase{"R1,4294967296", display::TRANSFER_OK, "o4294967295",
                                        true}),  // would wrap to 0
    [](const auto& tp) { return "Case" + std::to_string(tp.index); });

}  // namespace
}  // namespace tarnwick::send
