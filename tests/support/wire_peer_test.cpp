// The test peer's own reading of the line format: known values, and what it
// builds it must take apart again.
#include "support/wire_peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wire_peer {
namespace {

using ::testing::ElementsAre;

// Tests the peer against fixed values and against itself. The CRC is held to 0x2189, the
// well-known result for the digits 1 to 9 with a zero start, and one printable message and one
// block are compared byte by byte. The other tests build a line, sometimes damage it or mix in
// other bytes, and expect the decoders to return the same items, data and sequence numbers.
TEST(WirePeer, CrcOfTheNineDigits) {
    EXPECT_EQ(crc16(to_bytes("123456789")), 0x2189);
}

TEST(WirePeer, PrintableMessageLayout) {
    const Bytes line = printable_message('c', {"T2", "B512"}, 0);
    ASSERT_EQ(line.size(), 1u + 11u + 2u);
    EXPECT_EQ(line[0], SOH);
    EXPECT_EQ(line[1], 'c');
    // '+' is 43, the text length 11 plus 32; the space below is sequence 0 plus 32.
    EXPECT_EQ(line[2], '+');
    EXPECT_EQ(line[3], ' ');
    const auto events = decode_printable(line);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WireEvent::Kind::Message);
    EXPECT_TRUE(events[0].check_ok);
    EXPECT_THAT(events[0].items, ElementsAre("T2", "B512"));
}

TEST(WirePeer, ErasedRepeatedMessagesDecodeAmongStrayBytes) {
    Bytes line = to_bytes("junk");
    // 93 is the highest sequence modulo 94 can give, so this covers the upper end of the range.
    const Bytes message = printable_message('c', {"R3,4096"}, 93, true, 2);
    line.insert(line.end(), message.begin(), message.end());
    const auto events = decode_printable(line);
    // The junk, the two copies, and the space that the erasing leaves behind once every BS is
    // dropped.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].data, to_bytes("junk"));
    for (int i : {1, 2}) {
        EXPECT_EQ(events[i].sequence, 93);
        EXPECT_TRUE(events[i].check_ok);
        EXPECT_THAT(events[i].items, ElementsAre("R3,4096"));
    }
    EXPECT_EQ(events[3].data, to_bytes(" "));
}

TEST(WirePeer, DamagedPrintableCheckIsReported) {
    Bytes line = printable_message('c', {"f1,0"}, 4);
    // Index 5 is the '1' of "f1,0", which turns into '0'. The byte stays printable and the length
    // is untouched, so the frame is still found and only its check fails.
    line[5] ^= 0x01;
    const auto events = decode_printable(line);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].check_ok);
}

TEST(WirePeer, SenderScriptDecodesIntoItsMessagesAndBlocks) {
    for (Check check : {Check::Crc16, Check::Sum}) {
        SCOPED_TRACE(check == Check::Crc16 ? "crc" : "sum");
        SenderScript script(4, check);
        script.answer({"R ", check == Check::Crc16 ? "T2" : "T1"});
        script.message('C', {"F1,A.TXT", "s6"});
        // Six bytes at block length 4: the first four close a block, while 1 and 9 stay begun for
        // partial_item.
        script.data(Bytes{1, 1, 2, 3, 0x01, 9});
        const std::string partial = script.partial_item();
        script.message('C', {partial, "E"});
        // The decoder starts with CRC-16 in both rounds. In the sum round it has to learn the
        // check from the "T1" in the answer, which itself carries a CRC-16.
        const auto events = decode_sender_stream(script.bytes(), 4, Check::Crc16);
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(events[0].type, 'R');
        EXPECT_EQ(events[0].sequence, 0);
        EXPECT_EQ(events[1].sequence, 1);
        EXPECT_EQ(events[2].kind, WireEvent::Kind::Block);
        EXPECT_EQ(events[2].sequence, 2);
        EXPECT_THAT(events[2].data, ElementsAre(1, 1, 2, 3));
        EXPECT_EQ(events[3].kind, WireEvent::Kind::PartialBlock);
        EXPECT_THAT(events[3].data, ElementsAre(1, 9));
        // The partial block takes no number: answer 0, message 1, block 2, then this message 3.
        EXPECT_EQ(events[4].sequence, 3);
        for (const auto& e : events)
            EXPECT_TRUE(e.check_ok);
    }
}

TEST(WirePeer, DoubledFrameStartsInBlocksAndTrailers) {
    // Sequence 1 and data of 0x01: every one of them doubled on the line.
    const Bytes line = data_block(Bytes{0x01}, 1, Check::Sum);
    // Data 01, sequence 01, sum 0x0002.
    EXPECT_THAT(line, ElementsAre(0x01, 0x01, 0x01, 0x01, 0x02, 0x00));
    const auto events = decode_sender_stream(line, 1, Check::Sum);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].check_ok);
    EXPECT_EQ(events[0].sequence, 1);
}

TEST(WirePeer, MessageInsideABlockLeavesTheBlockWhole) {
    SenderScript script(4);
    script.data(to_bytes("ab"));
    script.message('C', {"I"});
    script.data(to_bytes("cd"));
    const auto events = decode_sender_stream(script.bytes(), 4);
    ASSERT_EQ(events.size(), 2u);
    // The message ends before the block does, so it comes first and takes sequence 0, leaving 1
    // for the block.
    EXPECT_EQ(events[0].type, 'C');
    EXPECT_EQ(events[1].data, to_bytes("abcd"));
    EXPECT_TRUE(events[1].check_ok);
    EXPECT_EQ(events[1].sequence, 1);
}

}  // namespace
}  // namespace wire_peer
