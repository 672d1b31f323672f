// The data stream as the receiver reads it: the first file-control message,
// blocks with their trailers, the partial block closed by 'P', the doubling of
// 0x01, and the one sequence counter shared by blocks and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "send/sender_fixture.h"

namespace tarnwick::send {
namespace {

using DataStream = SenderFixture;

TEST_F(DataStream, FirstControlMessageCarriesBatchHeaderThenFileStart) {
    open_port();
    const std::string path = make_file("First.txt", text_bytes(5000));
    // Opened with "r+b" because "w" would empty the file, and S5000 and s5000 below need its 5000
    // bytes. In the stamp, year 41 counts from 1980 and the seconds field 4 stands for 8 seconds.
    std::FILE* stream = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    // 2021-03-04 05:06:08
    ASSERT_TRUE(platform::dos::set_file_date_time(stream, (41 << 9) | (3 << 5) | 4,
                                                  (5 << 11) | (6 << 5) | 4));
    std::fclose(stream);
    peer.send_start_request(true, 2, 720);
    EXPECT_EQ(send({path}), 0);
    const auto first = peer.messages('C').at(0);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(first.items,
              (std::vector<std::string>{link::identification_item(), "B720", "D60", "N1", "S5000",
                                        "F1,First.txt", "s5000", "t2021,3,4,5,6,8", "C"}));
}

// With the 512-byte blocks requested, file_size is full_blocks * 512 + partial_bytes: 1000 = 512 +
// 488.
struct LengthCase {
    const char* name;
    std::size_t file_size;
    std::size_t full_blocks;
    std::size_t partial_bytes;  // 0: no P item
};

class FileEnd : public SenderFixture, public ::testing::WithParamInterface<LengthCase> {};

// Expects two control messages, one starting the file and one closing it. The closing one must
// begin with the P item if bytes are left over, and otherwise hold E alone.
TEST_P(FileEnd, PartialBlockOnlyWhenTheDataEndInsideABlock) {
    const LengthCase& c = GetParam();
    open_port();
    const auto contents = noise_bytes(c.file_size, 7);
    const std::string path = make_file("f.bin", contents);
    peer.send_start_request(false, 2, 512);
    EXPECT_EQ(send({path}), 0);
    const auto controls = peer.messages('C');
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(item_with(controls[0], 's'), "s" + std::to_string(c.file_size));
    EXPECT_EQ(peer.blocks().size(), c.full_blocks);
    for (const auto& b : peer.blocks())
        EXPECT_TRUE(b.check_ok);
    const std::string p = item_with(controls[1], 'P');
    if (c.partial_bytes == 0) {
        EXPECT_EQ(p, "");
        EXPECT_EQ(controls[1].items, std::vector<std::string>{"E"});
    } else {
        // The P item gives the length and the decimal CRC of the leftover bytes alone; unlike a
        // full block's check, this one does not cover a sequence number.
        const std::vector<uint8_t> tail(contents.end() - static_cast<long>(c.partial_bytes),
                                        contents.end());
        EXPECT_EQ(p, "P" + std::to_string(c.partial_bytes) + "," +
                         std::to_string(wire_peer::crc16(tail)));
        EXPECT_EQ(controls[1].items.at(0), p);
    }
    EXPECT_EQ(peer.file_data(1), contents);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, FileEnd,
                         ::testing::Values(LengthCase{"WholeBlocks", 1024, 2, 0},
                                           LengthCase{"EndsInsideABlock", 1000, 1, 488},
                                           LengthCase{"Empty", 0, 0, 0}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Data of 0x01 bytes: after a restart at file 1 the first block carries the
// sequence number 1, and the data are chosen so that its check has a 0x01
// byte too. Every one of them is doubled on the line.
TEST_F(DataStream, EveryByteOf0x01IsDoubledInDataSequenceAndCheck) {
    std::vector<uint8_t> block(128, 0x01);
    bool found = false;
    // Tries the last two data bytes until either half of the check is 0x01. Both loops stop as
    // soon as found is set, before block changes again, so it keeps the matching pair.
    for (int v = 0; v < 256 && !found; ++v) {
        for (int w = 0; w < 256 && !found; ++w) {
            block[126] = static_cast<uint8_t>(v);
            block[127] = static_cast<uint8_t>(w);
            std::vector<uint8_t> covered = block;
            // The block check covers the sequence number after the data, so the 1 expected after
            // the restart is part of the search.
            covered.push_back(1);
            const uint16_t check = wire_peer::crc16(covered);
            found = (check & 0xFF) == 1 || (check >> 8) == 1;
        }
    }
    ASSERT_TRUE(found);
    std::vector<uint8_t> contents = block;
    // 300 bytes make two blocks of 128 and a partial one of 44. The request for 50 below still
    // yields 128-byte blocks, the size the searched block has.
    contents.resize(300, 0x01);
    open_port();
    const std::string path = make_file("ones.bin", contents);
    peer.send_start_request(false, 2, 50);
    // Asks once for file 1 from offset 0, at the first block seen. Without the flag, each resent
    // block would trigger another restart.
    peer.on_event([sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Block) {
            sent = true;
            p.send({"R1,0"});
        }
    });
    EXPECT_EQ(send({path}), 0);
    // Looked for in the raw bytes, since the decoded event data no longer show the doubling.
    const auto expected = wire_peer::data_block(block, 1, wire_peer::Check::Crc16);
    EXPECT_NE(std::search(peer.raw().begin(), peer.raw().end(), expected.begin(), expected.end()),
              peer.raw().end());
    std::vector<uint8_t> resent;
    bool after_answer = false;
    for (const auto& e : peer.events()) {
        // Collecting starts at an R message with more than two items, the restart answer, and
        // stops at the next C message. Data sent before the restart are thus left out, and the
        // partial block that precedes the closing message is kept.
        if (e.kind == WireEvent::Kind::Message)
            after_answer = after_answer ? e.type != 'C' : e.type == 'R' && e.items.size() > 2;
        if (after_answer && e.kind != WireEvent::Kind::Message)
            resent.insert(resent.end(), e.data.begin(), e.data.end());
    }
    EXPECT_EQ(resent, contents);
}

// Blocks of 128 bytes: 253 blocks of file 1 bring the file-control message of
// file 2 to 255, and file 2's first block to 0.
TEST_F(DataStream, SequenceWrapsFrom255To0AcrossMessagesAndBlocks) {
    open_port();
    const auto first = noise_bytes(253 * 128, 3);
    const auto second = noise_bytes(300, 4);
    const std::string a = make_file("a.bin", first);
    const std::string b = make_file("b.bin", second);
    peer.send_start_request(false, 2, 50);
    EXPECT_EQ(send({a, b}), 0);
    const auto& events = peer.events();
    // -1 means no numbered event has been seen yet, so the first one sets the start of the count.
    int expected = -1;
    bool saw_wrap = false;
    for (const auto& e : events) {
        // Other event kinds, such as a partial block's data, are passed over: they must not
        // advance the count.
        if (e.kind != WireEvent::Kind::Message && e.kind != WireEvent::Kind::Block) continue;
        if (expected >= 0) {
            EXPECT_EQ(e.sequence, expected);
        }
        // Makes sure that 255 really fell on a message. If the layout shifted, the count could
        // still be unbroken without testing the step from a message at 255 to a block at 0.
        if (e.sequence == 255 && e.kind == WireEvent::Kind::Message) saw_wrap = true;
        expected = (e.sequence + 1) % 256;
    }
    EXPECT_TRUE(saw_wrap);
    EXPECT_EQ(peer.file_data(1), first);
    EXPECT_EQ(peer.file_data(2), second);
}

}  // namespace
}  // namespace tarnwick::send
