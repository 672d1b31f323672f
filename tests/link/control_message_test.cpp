// Control messages as they leave the PC, compared with the test peer's own
// encoding of the line format.
#include "link/control_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/crc16.h"
#include "link/link_block.h"
#include "link_world.h"
#include "serial/port.h"
#include "support/wire_peer.h"

namespace tarnwick::link {
namespace {

using ::testing::ElementsAre;
using wire_peer::Check;

// Sends messages through the link code and compares the captured bytes with those of the test
// peer. Printable messages turn up in polled() and raw ones in buffered_output(), so a test also
// shows which way a message left.
class ControlMessageTest : public ::testing::Test {
protected:
    // The message block and both check registers are globals, so they are cleared here; otherwise
    // a message or a checksum from one test would carry over into the next.
    void SetUp() override {
        link_test::reset_world();
        link_block = {};
        data_crc = 0;
        data_sum = 0;
    }
    void TearDown() override { link_test::end_world(); }

    // Builds and sends one message; returns its sequence.
    int16_t send(char type, const std::vector<std::string>& items, int16_t crc = 1,
                 int16_t erase = 0) {
        message_begin(type);
        for (const auto& item : items)
            message_add_item(item.c_str());
        return message_send(1, crc, erase);
    }
};

TEST_F(ControlMessageTest, CrcOfTheNineDigits) {
    for (char c : std::string("123456789"))
        crc16_update(static_cast<uint8_t>(c));
    // The well-known check value of the reflected CRC-16 with polynomial 0x1021 and start value 0.
    EXPECT_EQ(data_crc, 0x2189);
    // Fed the check bytes, low first, the register comes back to 0.
    crc16_update(0x89);
    crc16_update(0x21);
    EXPECT_EQ(data_crc, 0);
}

TEST_F(ControlMessageTest, FirstPrintableMessageCarriesSequenceZero) {
    message_init(1, 0);
    EXPECT_EQ(send('c', {"T2", "B512"}, 0), 0);
    // n = 11: type, length, sequence and "T2;B512;"; length byte '+'.
    EXPECT_EQ(link_test::polled(), wire_peer::printable_message('c', {"T2", "B512"}, 0));
    ASSERT_GE(link_test::polled().size(), 4u);
    EXPECT_EQ(link_test::polled()[2], '+');
    // Printable form adds 32 to length and sequence to keep them out of the control range: 11
    // becomes 43, which is '+', and sequence 0 becomes a blank.
    EXPECT_EQ(link_test::polled()[3], 0x20);
    EXPECT_TRUE(link_test::buffered_output().empty());
}

TEST_F(ControlMessageTest, RawSequenceOneIsSentDoubled) {
    message_init(0, 1);
    // The stored sequence is the last one used, so after 0 the next message carries 1.
    set_message_sequence(0);
    EXPECT_EQ(send('C', {"E"}), 1);
    const auto line = link_test::buffered_output();
    EXPECT_EQ(line, wire_peer::raw_message('C', {"E"}, 1, Check::Crc16));
    ASSERT_GE(line.size(), 5u);
    // The leading 0x01 marks the start and is sent once. The sequence has the same value and is
    // doubled, so the receiver cannot take it for a new start. Length 5 counts type, length,
    // sequence and "E;" and leaves the doubling out.
    EXPECT_THAT(std::vector<uint8_t>(line.begin(), line.begin() + 5),
                ElementsAre(0x01, 'C', 5, 0x01, 0x01));
    EXPECT_TRUE(link_test::polled().empty());
}

// Finds an item whose message check has a byte 0x01 and sends it.
TEST_F(ControlMessageTest, CheckByteOneIsSentDoubled) {
    for (Check check : {Check::Crc16, Check::Sum}) {
        SCOPED_TRACE(check == Check::Crc16 ? "crc" : "sum");
        std::string item;
        for (int i = 0; item.empty(); ++i) {
            const std::string candidate = "f" + std::to_string(i);
            // The search assumes sequence 0, since the check covers the sequence too. That is why
            // the sequence is set up again before each send below; with another one the chosen
            // item would no longer give a check byte of 1.
            const auto text = wire_peer::message_text('C', {candidate}, 0, false);
            const uint16_t value = wire_peer::check_of(text, check);
            if ((value & 0xFF) == 1 || (value >> 8) == 1) item = candidate;
        }
        link_test::reset_world();
        message_init(0, 1);
        send('C', {item}, check == Check::Crc16 ? 1 : 0);
        const auto line = link_test::buffered_output();
        EXPECT_EQ(line, wire_peer::raw_message('C', {item}, 0, check));
        const auto events = wire_peer::decode_sender_stream(line, 100, check);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].check_ok);
        EXPECT_THAT(events[0].items, ElementsAre(item));
    }
}

TEST_F(ControlMessageTest, BackspaceErasingFollowsEveryByte) {
    message_init(1, 0);
    send('c', {"X"}, 0, 1);  // n = 5
    const auto& line = link_test::polled();
    // Start byte, the five counted bytes and two check bytes make 8, each followed by a backspace:
    // 16. A blank and its backspace at the end bring it to 18, wiping the last place on the line.
    ASSERT_EQ(line.size(), 18u);
    for (std::size_t i = 1; i < line.size(); i += 2)
        EXPECT_EQ(line[i], BS) << i;
    EXPECT_EQ(line[0], SOH);
    EXPECT_EQ(line[16], ' ');
    EXPECT_EQ(line, wire_peer::printable_message('c', {"X"}, 0, true));
}

TEST_F(ControlMessageTest, RepeatedFramesWithErasingEndOnceWithBlankAndBackspace) {
    message_init(1, 0);
    message_begin('c');
    message_add_item("E3");
    // All five copies carry sequence 0; only a new call to message_send moves the sequence on.
    message_send(5, 0, 1);
    EXPECT_EQ(link_test::polled(), wire_peer::printable_message('c', {"E3"}, 0, true, 5));
}

struct WrapCase {
    int16_t printable;
    int messages;
    int16_t last_sequence;
};

TEST_F(ControlMessageTest, SequenceWraps) {
    // Printable sequences run from 0 to 93, so that with 32 added they stay printable, at most
    // 125. Raw ones use the full byte, 0 to 255. In both forms the message after the highest
    // starts again at 0.
    const WrapCase cases[] = {{1, 94, 93}, {1, 95, 0}, {0, 256, 255}, {0, 257, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages);
        link_test::reset_world();
        message_init(c.printable, c.printable ? 0 : 1);
        int16_t sequence = -1;
        for (int i = 0; i < c.messages; ++i)
            sequence = send('c', {"t"}, 0);
        EXPECT_EQ(sequence, c.last_sequence);
        EXPECT_EQ(message_sequence(), c.last_sequence);
    }
}

TEST_F(ControlMessageTest, ItemsStopAtTheTextLimit) {
    struct LimitCase {
        std::size_t text_length;
        int16_t appended;
        std::size_t length_after;
    };
    // The item takes 11 places with its ";". 243 + 11 = 254 still fits, while 244 + 11 = 255 is
    // refused as a whole and leaves the text as it was.
    for (const auto& c : {LimitCase{244, 0, 244}, LimitCase{243, 1, 254}}) {
        SCOPED_TRACE(c.text_length);
        message_begin('C');
        // The 4 are type, length and sequence in front and the ";" behind. strlen can count the
        // text here only because the places for length and sequence are not zero before sending.
        const std::string filler(c.text_length - 4, 'x');  // with its ";"
        ASSERT_EQ(message_add_item(filler.c_str()), 1);
        ASSERT_EQ(std::strlen(link_block.message_text.data()), c.text_length);
        EXPECT_EQ(message_add_item("0123456789"), c.appended);
        EXPECT_EQ(std::strlen(link_block.message_text.data()), c.length_after);
    }
}

TEST_F(ControlMessageTest, SendingKeepsTheTextAndTheBlockCrc) {
    message_init(0, 1);
    // A message may go out in the middle of a file block, whose running check lives in this same
    // register; message_send has to put it back after working out its own.
    data_crc = 0xBEEF;
    send('C', {"I"});
    EXPECT_EQ(data_crc, 0xBEEF);
    // Counts from behind type, length and sequence, because a raw sequence of 0 is a NUL byte that
    // would end strlen early.
    EXPECT_EQ(std::strlen(link_block.message_text.data() + 3), 2u);  // "I;", no check bytes
}

// The answer to a start request carries sequence 0; sent again, the same
// text must go out whole with the next sequence.
TEST_F(ControlMessageTest, SameMessageSentAgainAfterSequenceZero) {
    message_init(0, 1);
    send('C', {"E"});
    // Sends without a new message_begin, so the stored text has to survive the first send. A
    // length taken with strlen would stop at the zero sequence byte and cut the second copy short.
    message_send(1, 1, 0);
    wire_peer::Bytes expected = wire_peer::raw_message('C', {"E"}, 0, Check::Crc16);
    const auto second = wire_peer::raw_message('C', {"E"}, 1, Check::Crc16);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(link_test::buffered_output(), expected);
}

TEST_F(ControlMessageTest, LastSendTimeIsTheTickAfterSending) {
    // At 300 bps the message takes several ticks to leave.
    int32_t baud = 300;
    int parity = serial::PARITY_NONE, data_bits = 8, stop_bits = 1;
    serial::program_line(0x3F8, baud, parity, data_bits, stop_bits);
    message_init(1, 0);
    link_test::machine().set_ticks(5000);
    send('c', {"f0,0"}, 0);
    // At ten bits a byte, 300 bps moves 30 bytes a second, so the 11 bytes of this frame need over
    // a third of a second. A time taken before sending would still be close to 5000.
    EXPECT_GT(last_send_time(), 5001);
    EXPECT_EQ(last_send_time(), link_test::machine().ticks());
}

TEST_F(ControlMessageTest, RawMessagesDecodeWithTheirItems) {
    const std::vector<std::vector<std::string>> messages = {
        {"R ", "f3"},
        {"V100,abcdefghij", "B2048", "D60", "N3", "S123456", "F1,A.TXT", "s100", "C"},
        {"A", "F2,B", "s0"},
        {"E"},
    };
    for (Check check : {Check::Crc16, Check::Sum}) {
        link_test::reset_world();
        // Set up once per check type and not per message, so the four messages count through
        // sequences 0 to 3, and the second one includes the doubled byte 0x01.
        message_init(0, 1);
        for (const auto& items : messages)
            send('C', items, check == Check::Crc16 ? 1 : 0);
        const auto events = wire_peer::decode_sender_stream(link_test::buffered_output(), 1, check);
        ASSERT_EQ(events.size(), messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_TRUE(events[i].check_ok);
            EXPECT_EQ(events[i].sequence, static_cast<int>(i));
            EXPECT_EQ(events[i].items, messages[i]);
        }
    }
}

}  // namespace
}  // namespace tarnwick::link
