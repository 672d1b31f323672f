// Picking the receiver's messages out of the line: repeats, lengths out of
// range, bytes outside the printable range inside a message, and a hold by a
// noise XOFF that a message lifts.
#include <gtest/gtest.h>

#include "link/protocol_items.h"
#include "send/sender_fixture.h"
#include "serial/port.h"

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

// A damaged byte on the way back reads as XOFF and holds the transmitter
// after the first block; the receiver, which never sent XOFF, sends no XON.
// Its next message with a good check must get the data going again.
struct NoiseHoldCase {
    const char* name;
    uint8_t noise;
    bool repeat_of_the_start_request;  // else a progress report
};

class NoiseXoff : public SenderFixture, public ::testing::WithParamInterface<NoiseHoldCase> {};

TEST_P(NoiseXoff, IsLiftedByTheReceiversNextMessage) {
    const NoiseHoldCase& c = GetParam();
    open_port(115200, serial::FLOW_OBEY_XOFF);
    const auto contents = noise_bytes(6000, 7);
    const std::string path = make_file("a.bin", contents);
    peer.send_start_request(false, 2, 720);
    peer.on_event([c, held = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (held || e.kind != WireEvent::Kind::Block) return;
        held = true;
        p.send_bytes({c.noise});
        if (c.repeat_of_the_start_request) {
            p.send_as(0, {link::identification_item(), "T2", "B720", "R0,0"}, 'c', 1000);
        } else {
            p.send({"f1,0"}, 1, 1000);
        }
    });
    EXPECT_EQ(send({path}), 0);
    EXPECT_EQ(peer.file_data(1), contents);
    EXPECT_LT(machine.now_ns(), 20 * 1000000000LL);  // not the 130-second silence limit
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoiseXoff,
    ::testing::Values(NoiseHoldCase{"XoffThenAReport", 0x13, false},
                      NoiseHoldCase{"XoffWithTheTopBitThenAReport", 0x93, false},
                      NoiseHoldCase{"XoffThenACopyOfTheStartRequest", 0x13, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace tarnwick::send
