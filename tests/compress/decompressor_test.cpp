// The decompressor as the receiver uses it: put in front of the file writer
// in the byte_sink slot, taken out by itself at the end code or an error.
#include "compress/decompressor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compress/lzw_table.h"
#include "lzw_streams.h"
#include "platform/dos/dos.h"

namespace tarnwick::compress {
namespace {

using lzw_test::CodeWriter;
using lzw_test::receive_through_sink;
using lzw_test::streams;
using ::testing::ElementsAre;

// The table record and the streams are globals, so they are wiped before each test. byte_sink is
// not reset here: a test must set it itself or go through receive_through_sink.
class DecompressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        lzw_release();
        lzw_table = {};
        lzw_test::streams = {};
        platform::dos::set_free_memory(640 * 1024);
    }
    void TearDown() override { lzw_release(); }
};

TEST_F(DecompressorTest, OneByteStreamThenTheSlotBelongsToTheWriterAgain) {
    // Read as nine-bit codes from the low end, the four bytes hold 256 (clear), 65 ('A') and 257
    // (end). That is 27 bits; the five left over are padding and must not reach the writer.
    EXPECT_EQ(receive_through_sink({0x00, 0x83, 0x04, 0x04}), -1);
    EXPECT_EQ(link::byte_sink, lzw_test::write_file_byte);
    EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
    EXPECT_EQ(link::byte_sink(0x55), 0x55);
    EXPECT_THAT(streams.written, ElementsAre(0x41, 0x55));
}

TEST_F(DecompressorTest, CodeEqualToNextCodeIsThePreviousStringPlusItsFirstByte) {
    // Codes 256, 97, 258, 257.
    EXPECT_EQ(receive_through_sink({0x00, 0xC3, 0x08, 0x0C, 0x08}), -1);
    // 258 arrives while it is still the next code to be made, so it is decoded as the previous
    // string "a" plus that string's first byte: "a" and then "aa".
    EXPECT_THAT(streams.written, ElementsAre(0x61, 0x61, 0x61));
    EXPECT_FALSE(decompress_failed());
}

TEST_F(DecompressorTest, ClearInATwelveBitStreamReturnsToNineBitsWithALiteral) {
    CodeWriter w;
    w.put(LZW_CLEAR, 9);
    w.put('x', 9);
    // Grow the table to 12 bits with codes that each name the previous
    // string: the strings "x", "xx", "xxx", ...
    int next = LZW_FIRST_CODE;
    int width = 9;
    w.put(next, width);  // KwKwK: "xx", creates 258
    ++next;
    // The width follows next: once 511 is out, next is 512 and needs ten bits, and the same
    // happens at 1024 and 2048. The loop ends with next at 2048 and width 12, so the clear has to
    // go out in twelve bits.
    while (width < 12) {
        w.put(next, width);
        ++next;
        if (next >= (1 << width)) ++width;
    }
    w.put(LZW_CLEAR, 12);
    w.put('y', 9);
    w.put('z', 9);
    w.put(LZW_END, 9);
    EXPECT_EQ(receive_through_sink(w.finish()), -1);
    EXPECT_FALSE(decompress_failed());
    ASSERT_GE(streams.written.size(), 3u);
    EXPECT_THAT(std::vector<uint8_t>(streams.written.end() - 2, streams.written.end()),
                ElementsAre('y', 'z'));
    EXPECT_EQ(link::byte_sink, lzw_test::write_file_byte);
}

struct CorruptCase {
    const char* name;
    std::vector<std::pair<int, int>> codes;  // (code, width)
};

// In the first case 'a' follows a clear and makes no table entry, so the next code is still 258
// and 259 names nothing. finish() pads the last byte, which completes the bad code so that it can
// be refused.
TEST_F(DecompressorTest, CorruptStreamsFailAndGiveTheSlotBack) {
    const CorruptCase cases[] = {
        {"code above next code", {{256, 9}, {'a', 9}, {259, 9}}},
        {"string code right after clear", {{256, 9}, {258, 9}}},
        {"end code right after clear", {{256, 9}, {257, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lzw_test::streams = {};
        CodeWriter w;
        for (auto [code, width] : c.codes)
            w.put(code, width);
        const auto line = w.finish();
        const long refused = receive_through_sink(line);
        EXPECT_NE(refused, -1);
        EXPECT_TRUE(decompress_failed());
        EXPECT_EQ(link::byte_sink, lzw_test::write_file_byte);
        EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
    }
}

TEST_F(DecompressorTest, WriterRefusingIsNotADecodingError) {
    streams.refuse_after = 1;
    // Codes 256, 97, 258, 257: the second 'a' is refused.
    const long refused = receive_through_sink({0x00, 0xC3, 0x08, 0x0C, 0x08});
    // The third code ends at bit 27, so it is complete only with the fourth byte, index 3. The
    // first byte of its "aa" is the one refused.
    EXPECT_EQ(refused, 3);
    EXPECT_FALSE(decompress_failed());
    EXPECT_EQ(link::byte_sink, decompress_put);  // still in place
}

TEST_F(DecompressorTest, PutInAgainOverItselfStaysInFrontOfTheSameWriter) {
    link::byte_sink = lzw_test::write_file_byte;
    ASSERT_EQ(decompress_install(&link::byte_sink), 1);
    link::byte_sink(0x00);  // half a code, then the restart puts in a fresh one
    // The slot now holds the decompressor itself, so the install has to keep the writer it saved
    // the first time, or the output would run back into its own input. Bits kept from the half
    // code would shift every code after them.
    ASSERT_EQ(decompress_install(&link::byte_sink), 1);
    for (int b : {0x00, 0x83, 0x04, 0x04})
        EXPECT_NE(link::byte_sink(b), -1);
    EXPECT_THAT(streams.written, ElementsAre(0x41));
    EXPECT_EQ(link::byte_sink, lzw_test::write_file_byte);
}

TEST_F(DecompressorTest, NoTableNoDecompressor) {
    platform::dos::set_free_memory(100);
    link::byte_sink = lzw_test::write_file_byte;
    EXPECT_EQ(decompress_install(&link::byte_sink), 0);
    EXPECT_EQ(link::byte_sink, lzw_test::write_file_byte);
}

}  // namespace
}  // namespace tarnwick::compress
