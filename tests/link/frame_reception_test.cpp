// Blocks and messages read from the receive ring, fed with the test peer's
// encoding of what a sender puts on the line.
#include "link/frame_reception.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compress/decompressor.h"
#include "compress/lzw_table.h"
#include "display/transfer_codes.h"
#include "link/crc16.h"
#include "link_world.h"
#include "platform/dos/dos.h"
#include "serial/receive_ring.h"
#include "support/wire_peer.h"

namespace tarnwick::link {
namespace {

using ::testing::ElementsAre;
using wire_peer::Bytes;
using wire_peer::Check;

// Feeds byte sequences built by wire_peer into the receive ring, then calls receive_frame and
// receive_message and compares the result, the delivered bytes and the state left behind. Data
// passes from the ring through the global byte_sink to write_byte, which collects it in written.
// The count, link_block, data_sum and data_crc carry a block's progress from one call to the next.
// After LINK_FRAME_START the message has to be read with receive_message before the block goes on
// with the same count. SetUp rebuilds this shared state, and tests that loop over cases call it
// again for each case.
struct Written {
    Bytes bytes;
    // Number of bytes write_byte takes before it refuses; SIZE_MAX means no limit in practice.
    // With 1, the first byte is stored and the second gets -1.
    std::size_t refuse_after = SIZE_MAX;
};
Written written;

// Echoes a stored byte back and answers -1 for a refused one, which is not added to written.
int write_byte(int byte) {
    if (written.bytes.size() >= written.refuse_after) return -1;
    written.bytes.push_back(static_cast<uint8_t>(byte));
    return byte;
}

class FrameReceptionTest : public ::testing::Test {
protected:
    // Also called by hand inside loops, so it has to clear everything an earlier case may have
    // left, including the running checks and the sink. It selects CRC mode, so a case that wants
    // the sum must set use_crc to 0 after this call, not before it.
    void SetUp() override {
        link_test::reset_world();
        link_block = {};
        link_block.use_crc = 1;
        data_sum = 0;
        data_crc = 0;
        written = {};
        byte_sink = write_byte;
        platform::dos::set_free_memory(640 * 1024);
    }
    // Runs once per test even when the test called SetUp several times; that is enough because
    // reset_world ends the previous world itself before building a new one.
    void TearDown() override {
        compress::lzw_release();
        link_test::end_world();
    }

    void arrive(const Bytes& bytes) { link_test::ring_store(bytes); }

    // One block as the receiving side reads it: count from `length`.
    LinkResult read_block(int16_t length, int16_t* left = nullptr) {
        // receive_frame takes the count by reference and lowers it as data bytes are delivered, so
        // a local copy is passed and what remains is handed out through left.
        int16_t count = length;
        const LinkResult r = receive_frame(count, true, 100);
        if (left != nullptr) *left = count;
        return r;
    }
};

// The count is in data bytes, not line bytes: 0x01 travels as two bytes but uses up one of the 3.
// An empty ring at the end shows that the trailer was consumed too.
TEST_F(FrameReceptionTest, DoubledFrameStartInsideABlockIsOneDataByte) {
    arrive(wire_peer::data_block(Bytes{'a', 0x01, 'b'}, 0, Check::Crc16));
    EXPECT_EQ(read_block(3), LINK_OK);
    EXPECT_THAT(written.bytes, ElementsAre('a', 0x01, 'b'));
    EXPECT_EQ(link_block.expected_sequence, 1);
    EXPECT_EQ(link_test::ring_held(), 0u);
}

// Data ending in 0x01, sequence 1, and a check with a byte 0x01: every one
// of them arrives doubled and is read once.
TEST_F(FrameReceptionTest, FrameStartBytesInTheTrailerAreReadFromTheirDoubledForm) {
    for (Check check : {Check::Crc16, Check::Sum}) {
        SCOPED_TRACE(check == Check::Crc16 ? "crc" : "sum");
        Bytes data;
        // Searches for data whose check has a byte 0x01, since that depends on the check in use.
        // The trailing sequence byte 1 is covered by the check, so it is appended before
        // computing. For a plain sum the first hit is i = 254: 254 + 0 + 1 + 1 = 256 = 0x0100,
        // whose high byte is 1.
        for (int i = 0; data.empty(); ++i) {
            Bytes candidate{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x01};
            Bytes covered = candidate;
            covered.push_back(0x01);
            const uint16_t value = wire_peer::check_of(covered, check);
            if ((value & 0xFF) == 1 || (value >> 8) == 1) data = candidate;
        }
        SetUp();
        link_block.use_crc = check == Check::Crc16 ? 1 : 0;
        link_block.expected_sequence = 1;
        arrive(wire_peer::data_block(data, 1, check));
        EXPECT_EQ(read_block(3), LINK_OK);
        EXPECT_EQ(written.bytes, data);
        EXPECT_EQ(link_block.expected_sequence, 2);
    }
}

// Of the 5 bytes asked for, 'x' and 'y' are delivered, so 3 remain. The frame start itself is
// taken from the ring but enters neither the count nor the running checks; the type stays behind
// because receive_message reads it next.
TEST_F(FrameReceptionTest, LoneFrameStartLeavesTheTypeInTheRingAndKeepsTheCount) {
    Bytes line{'x', 'y'};
    const Bytes message = wire_peer::raw_message('C', {"I"}, 1, Check::Crc16);
    line.insert(line.end(), message.begin(), message.end());
    arrive(line);
    int16_t left = 0;
    EXPECT_EQ(read_block(5, &left), LINK_FRAME_START);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(link_test::ring_head(), 'C');
    EXPECT_EQ(data_crc, wire_peer::crc16(Bytes{'x', 'y'}));
    EXPECT_EQ(data_sum, 'x' + 'y');
}

// The same count variable goes through both receive_frame calls: 6, then 3 left at the message,
// then done. The message uses sequence 0 and the block's trailer sequence 1, hence 2 at the end.
// The trailer check covers "abc" and "def" together, so the message in between must not disturb
// the running check.
TEST_F(FrameReceptionTest, BlockGoesOnAfterAMessageInsideIt) {
    link_block.block_length = 6;
    wire_peer::SenderScript script(6);
    script.data(std::string("abc"));
    script.message('C', {"I"});
    script.data(std::string("def"));
    arrive(script.bytes());
    int16_t count = 6;
    EXPECT_EQ(receive_frame(count, true, 100), LINK_FRAME_START);
    char type = 0;
    const char* items = nullptr;
    EXPECT_EQ(receive_message(type, items, 100), LINK_OK);
    EXPECT_EQ(type, 'C');
    EXPECT_STREQ(items, "I;");
    EXPECT_EQ(byte_sink, write_byte);
    EXPECT_EQ(receive_frame(count, true, 100), LINK_OK);
    EXPECT_EQ(written.bytes, wire_peer::to_bytes("abcdef"));
    EXPECT_EQ(link_block.expected_sequence, 2);
}

TEST_F(FrameReceptionTest, OutOfOrderSequenceIsReportedAndNotAdvanced) {
    link_block.expected_sequence = 5;
    arrive(wire_peer::data_block(Bytes{1, 2}, 5, Check::Crc16));
    EXPECT_EQ(read_block(2), LINK_OK);
    // The running check is the caller's to clear before a new block, because receive_frame
    // continues from it when a block resumes after a message.
    data_crc = 0;
    arrive(wire_peer::data_block(Bytes{3, 4}, 7, Check::Crc16));
    EXPECT_EQ(read_block(2), LINK_SEQUENCE_ERROR);
    // The good block moved the expected number from 5 to 6; the block numbered 7 leaves it there,
    // so 6 is still the one awaited.
    EXPECT_EQ(link_block.expected_sequence, 6);
}

struct CheckCase {
    const char* name;
    Check check;
    bool swap_check_bytes;
    LinkResult expected;
};

TEST_F(FrameReceptionTest, TrailerCheckInBothModes) {
    const CheckCase cases[] = {
        {"crc", Check::Crc16, false, LINK_OK},
        {"crc swapped", Check::Crc16, true, LINK_CHECK_ERROR},
        {"sum", Check::Sum, false, LINK_OK},
        {"sum swapped", Check::Sum, true, LINK_CHECK_ERROR},
    };
    const Bytes data = wire_peer::to_bytes("block of data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        link_block.use_crc = c.check == Check::Crc16 ? 1 : 0;
        Bytes line = wire_peer::data_block(data, 0, c.check);
        // The check is the last two bytes on the line. Swapping them only damages it while they
        // differ and neither is 0x01, which would travel doubled. The sum of "block of data" is
        // 1210 = 0x04BA, so it qualifies; other data should be checked the same way.
        if (c.swap_check_bytes) std::swap(line[line.size() - 1], line[line.size() - 2]);
        arrive(line);
        EXPECT_EQ(read_block(static_cast<int16_t>(data.size())), c.expected);
    }
}

// With the second argument false the call ends as soon as the count reaches 0: no sequence or
// check bytes are expected, and 'c' stays in the ring for the next reader.
TEST_F(FrameReceptionTest, WithoutTrailerTheDataBytesAloneAreRead) {
    arrive(Bytes{'a', 'b', 'c'});
    int16_t count = 2;
    EXPECT_EQ(receive_frame(count, false, 100), LINK_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(link_test::ring_head(), 'c');
}

struct WaitCase {
    const char* name;
    bool esc;
    bool carrier_lost;
    LinkResult expected;
};

// Nothing arrives; the clock runs on, so the time-out has passed too.
TEST_F(FrameReceptionTest, WaitEndsOnEscThenCarrierThenTimeOut) {
    const WaitCase cases[] = {
        {"esc beats all", true, true, LINK_USER_ABORT},
        {"carrier beats the time-out", false, true, LINK_CARRIER_LOST},
        {"time-out", false, false, LINK_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.esc) link_test::press_esc();
        if (c.carrier_lost) link_test::lose_carrier();
        int16_t count = 4;
        EXPECT_EQ(receive_frame(count, true, 100), c.expected);
        EXPECT_EQ(count, 4);
        if (c.expected == LINK_TIMEOUT) {
            // Only the time-out is reported through the sender_stopped hook; an abort or a lost
            // carrier must leave the event list empty.
            EXPECT_THAT(link_test::world.events,
                        ElementsAre(display::RECEIVE_EVENT_SENDER_STOPPED));
        } else {
            EXPECT_TRUE(link_test::world.events.empty());
        }
    }
}

TEST_F(FrameReceptionTest, TimeOutComesOnlyAfterTheLimitHasPassed) {
    // 183 ticks are still 100 whole tenths; 184 are 101, past the limit.
    int16_t count = 1;
    const int32_t start = link_test::machine().ticks();
    EXPECT_EQ(receive_frame(count, true, 100), LINK_TIMEOUT);
    EXPECT_EQ(link_test::machine().ticks() - start, 184);
}

// The sink takes 'a' and refuses 'b'. The count drops only for accepted bytes, so it ends at 2
// although two bytes have left the ring.
TEST_F(FrameReceptionTest, RefusingSinkEndsTheBlock) {
    written.refuse_after = 1;
    arrive(wire_peer::data_block(Bytes{'a', 'b', 'c'}, 0, Check::Crc16));
    int16_t left = 0;
    EXPECT_EQ(read_block(3, &left), LINK_SINK_ERROR);
    EXPECT_EQ(left, 2);  // 'b' was taken from the ring but not counted
    EXPECT_EQ(link_test::ring_head(), 'c');
}

TEST_F(FrameReceptionTest, CorruptCompressedDataIsADecompressionError) {
    // decompress_install gets the address of byte_sink, so the block's bytes pass through the
    // decompressor before write_byte. The check at the end expects the plain sink back after the
    // error.
    ASSERT_EQ(compress::decompress_install(&byte_sink), 1);
    // A clear code, then code 300 where next code is 258: 9-bit codes 256, 'a', 300.
    arrive(wire_peer::data_block(Bytes{0x00, 0xC3, 0xB0, 0x04}, 0, Check::Crc16));
    // The codes are packed from the low bit up. 256 fills byte 0 with zeros and sets bit 0 of byte
    // 1; 'a' (0x61) shifted left by one adds 0xC2, giving 0xC3; 300 (0x12C) starts at bit 18 and
    // gives 0xB0 and 0x04.
    EXPECT_EQ(read_block(4), LINK_DECOMPRESS_ERROR);
    EXPECT_EQ(byte_sink, write_byte);
}

// A receive that throttled the sender must let it resume when it has drained
// the ring, or it waits out the whole time-out with the sender held.
TEST_F(FrameReceptionTest, EmptyRingLetsAThrottledSenderResume) {
    Bytes data(1400, 0x01);  // a block of 0x01 needs twice its length on the line
    const Bytes line = wire_peer::data_block(data, 0, Check::Crc16);
    const std::size_t held_back = 200;
    auto& m = link_test::machine();
    // The remote stops at our XOFF and sends the rest only after an XON.
    bool resumed = false;
    m.set_peer([&](platform::line::MemoryLineEnd& end) {
        const auto& sent = end.sent();
        const auto xoff = std::find(sent.begin(), sent.end(), serial::XOFF);
        // Sends the rest once, and only for an XON that follows the XOFF; without an XOFF the
        // search starts at the end and finds nothing.
        if (resumed || std::find(xoff, sent.end(), serial::XON) == sent.end()) return;
        resumed = true;
        end.arrive(std::span(line).last(held_back), m.now_ns());
    });
    link_test::line_arrive(std::span(line).first(line.size() - held_back));
    // Without this the test could pass with a ring that never filled, and the resume would not be
    // exercised at all.
    ASSERT_EQ(m.line(1).sent(), Bytes{serial::XOFF});  // the ring filled up
    EXPECT_EQ(read_block(1400), LINK_OK);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(link_test::world.events.empty());
    EXPECT_EQ(written.bytes, data);
}

class MessageReceptionTest : public FrameReceptionTest {
protected:
    // Reads the message whose frame start is the first byte in the ring.
    LinkResult read_message(const Bytes& line, char& type, std::string& items) {
        arrive(line);
        int16_t count = 10;
        // LINK_OK with type and items untouched also stands for "no frame start found". Callers
        // therefore start type at ' ' and check type or items besides the result.
        if (receive_frame(count, true, 100) != LINK_FRAME_START) return LINK_OK;
        const char* text = nullptr;
        const LinkResult r = receive_message(type, text, 100);
        items = text;
        return r;
    }
};

// The odd starting values of data_sum and data_crc would show if the message's own bytes were
// added to the block's running checks or if those were cleared. Only the expected sequence may
// move, from 9 to 10, and no item text may reach the data sink.
TEST_F(MessageReceptionTest, GoodMessageLeavesTheBlockStateAsItWas) {
    data_sum = 0x1234;
    data_crc = 0x5678;
    link_block.expected_sequence = 9;
    char type = ' ';
    std::string items;
    const auto line = wire_peer::raw_message('C', {"F1,A.TXT", "s10", "C"}, 9, Check::Crc16);
    EXPECT_EQ(read_message(line, type, items), LINK_OK);
    EXPECT_EQ(type, 'C');
    EXPECT_EQ(items, "F1,A.TXT;s10;C;");
    EXPECT_EQ(link_block.expected_sequence, 10);
    EXPECT_EQ(data_sum, 0x1234);
    EXPECT_EQ(data_crc, 0x5678);
    EXPECT_EQ(byte_sink, write_byte);
    EXPECT_TRUE(written.bytes.empty());
}

TEST_F(MessageReceptionTest, SumCheckedMessage) {
    link_block.use_crc = 0;
    char type = ' ';
    std::string items;
    EXPECT_EQ(read_message(wire_peer::raw_message('C', {"E"}, 0, Check::Sum), type, items),
              LINK_OK);
    EXPECT_EQ(items, "E;");
}

struct BadMessageCase {
    const char* name;
    Bytes line;
    LinkResult expected;
};

TEST_F(MessageReceptionTest, BadMessages) {
    Bytes damaged = wire_peer::raw_message('C', {"E"}, 0, Check::Crc16);
    // Index 4 is the first item byte, after the frame start, type, length and sequence; the check
    // bytes still belong to 'E'.
    damaged[4] = 'F';
    Bytes swapped = wire_peer::raw_message('C', {"E"}, 0, Check::Sum);
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    // The second 0x01 is followed by 'C' rather than another 0x01, so it is a real frame start in
    // the middle of the items.
    Bytes interrupted{0x01, 'C', 8, 0, 'A', 0x01, 'C', 5, 0, 'E', ';'};
    const BadMessageCase cases[] = {
        {"length byte 2", {0x01, 'C', 2, 0, 0, 0}, LINK_MALFORMED},
        {"frame start inside", interrupted, LINK_MALFORMED},
        {"damaged item", damaged, LINK_CHECK_ERROR},
        {"sum bytes swapped", swapped, LINK_CHECK_ERROR},
        {"wrong sequence", wire_peer::raw_message('C', {"E"}, 3, Check::Crc16),
         LINK_SEQUENCE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Sum mode is picked by the case's name, so renaming that case means changing this string
        // too.
        link_block.use_crc = std::string(c.name) == "sum bytes swapped" ? 0 : 1;
        char type = ' ';
        std::string items;
        EXPECT_EQ(read_message(c.line, type, items), c.expected);
        EXPECT_EQ(type, 'C');
        // A rejected message must not use up its sequence number, whatever the error was.
        EXPECT_EQ(link_block.expected_sequence, 0);
        EXPECT_EQ(byte_sink, write_byte);
        EXPECT_LT(items.size(), MESSAGE_AREA_BYTES);
    }
}

TEST_F(MessageReceptionTest, TimeOutInsideAMessage) {
    char type = ' ';
    std::string items;
    // The length byte announces more than the single 'x' that arrives, so the wait for the next
    // byte runs into the limit.
    EXPECT_EQ(read_message(Bytes{0x01, 'C', 9, 0, 'x'}, type, items), LINK_TIMEOUT);
    EXPECT_EQ(byte_sink, write_byte);
}

// The receiving side's loop over a whole sender stream: every block and
// message, with messages between blocks and inside them.
TEST_F(MessageReceptionTest, WholeSenderStreamReadsBack) {
    for (Check check : {Check::Crc16, Check::Sum}) {
        SCOPED_TRACE(check == Check::Crc16 ? "crc" : "sum");
        SetUp();
        link_block.use_crc = check == Check::Crc16 ? 1 : 0;
        wire_peer::SenderScript script(50, check);
        Bytes file;
        for (int i = 0; i < 640; ++i)
            file.push_back(static_cast<uint8_t>(i * 7 % 5 == 0 ? 1 : i));
        script.message('C', {"F1,A.BIN", "s640"});
        // The 640 bytes make 12 blocks of 50 and 40 over. The cut at 333 puts the "I" message 33
        // bytes into the seventh block, and the last message comes 40 bytes into an unfinished
        // thirteenth.
        script.data(std::span(file).first(333));
        script.message('C', {"I"});
        script.data(std::span(file).subspan(333));
        script.message('C', {script.partial_item(), "E"});
        arrive(script.bytes());
        std::vector<std::string> messages;
        int16_t count = 50;
        // Twelve finished blocks and three messages take 15 calls, so the guard of 100 only
        // matters if the reader stops making progress.
        for (int guard = 0; guard < 100 && link_test::ring_held() > 0; ++guard) {
            const LinkResult r = receive_frame(count, true, 100);
            if (r == LINK_OK) {
                // Only a finished block resets the count and the checks. After a message the loop
                // keeps both, so the interrupted block resumes where it stopped.
                count = 50;
                data_sum = data_crc = 0;
                continue;
            }
            ASSERT_EQ(r, LINK_FRAME_START);
            char type = 0;
            const char* items = nullptr;
            ASSERT_EQ(receive_message(type, items, 100), LINK_OK);
            messages.emplace_back(items);
        }
        EXPECT_EQ(written.bytes, file);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[2].substr(0, 4), "P40,");
        // The unfinished block has no trailer; its 40 bytes are vouched for by the check inside
        // the "P" item, which must equal the running check the receiver still holds.
        const uint16_t partial_check = check == Check::Crc16 ? data_crc : data_sum;
        EXPECT_EQ(messages[2], "P40," + std::to_string(partial_check) + ";E;");
    }
}

}  // namespace
}  // namespace tarnwick::link
