// Picking the receiver's messages out of the line: repeats, lengths out of
// range, and bytes outside the printable range inside a message.
#include <gtest/gtest.h>

#include "link/protocol_items.h"
#include "send/sender_fixture.h"

namespace tarnwick::send {
namespace {

using ReceiverMessages = SenderFixture;

TEST_F(ReceiverMessages, AMessageSentFiveTimesIsActedOnOnce) {
    open_port();
    const std::string path = make_file("a.bin", 3000);
    peer.send_start_request(false, 2, 50);
    peer.on_event([sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Block) {
            sent = true;
            p.send({"R1,0"}, 5);
        }
    });
    EXPECT_EQ(send({path}), 0);
    EXPECT_EQ(peer.messages('R').size(), 2u);
}

struct FramingCase {
    const char* name;
    int length_byte;  // -1: as built
    bool answered;
};

class MessageLength : public SenderFixture, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(MessageLength, OutsideThreeTo94IsDropped) {
    const FramingCase& c = GetParam();
    open_port();
    const std::string path = make_file("a.bin", 100);
    auto bytes = wire_peer::printable_message('c', {"R0,0"}, 50);
    if (c.length_byte >= 0) bytes[2] = static_cast<uint8_t>(c.length_byte + 32);
    peer.send_bytes(bytes, 100);
    EXPECT_EQ(send({path}), c.answered ? 0 : 5);
    EXPECT_EQ(peer.messages('R').size(), c.answered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageLength,
                         ::testing::Values(FramingCase{"AsBuilt", -1, true},
                                           FramingCase{"Two", 2, false},
                                           FramingCase{"NinetyFive", 95, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(ReceiverMessages, ControlBytesInsideAndBetweenMessagesAreSkipped) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    const auto message =
        wire_peer::printable_message('c', {link::identification_item(), "T2", "B720", "R0,0"}, 50);
    std::vector<uint8_t> noisy = {0x11, 0x13, 0x00, 0xFF};
    for (std::size_t i = 0; i < message.size(); ++i) {
        noisy.push_back(message[i]);
        if (i % 3 == 1) noisy.insert(noisy.end(), {0x13, 0x11, 0x07, 0x7F, 0x80, 0x0D});
    }
    noisy.insert(noisy.end(), {0x11, 0x13});
    peer.send_bytes(noisy, 100);
    EXPECT_EQ(send({path}), 0);
    ASSERT_EQ(peer.messages('R').size(), 1u);
    EXPECT_EQ(peer.messages('R')[0].items.at(0), "R" + std::string(1, char(50 + 32)));
}

TEST_F(ReceiverMessages, AMessageWithAWrongCheckIsDropped) {
    open_port();
    const std::string path = make_file("a.bin", 100);
    auto bytes = wire_peer::printable_message('c', {"R0,0"}, 50);
    bytes.back() = static_cast<uint8_t>(bytes.back() == 'A' ? 'B' : 'A');
    peer.send_bytes(bytes, 100);
    EXPECT_EQ(send({path}), 5);
    EXPECT_TRUE(peer.messages('R').empty());
}

}  // namespace
}  // namespace tarnwick::send
