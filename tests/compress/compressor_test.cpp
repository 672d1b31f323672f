// The compressor as the sender uses it: put in front of the file reader in
// the byte_source slot, taken out by itself at the end.
#include "compress/compressor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "compress/lzw_table.h"
#include "lzw_streams.h"
#include "platform/dos/dos.h"
#include "reference_lzw.h"

namespace tarnwick::compress {
namespace {

using lzw_test::reference_decode;
using lzw_test::send_through_source;
using lzw_test::streams;
using ::testing::ElementsAre;

class CompressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        lzw_release();
        lzw_table = {};
        platform::dos::set_free_memory(640 * 1024);
    }
    void TearDown() override { lzw_release(); }
};

std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(generator());
    return bytes;
}

TEST_F(CompressorTest, OneByteFileCodesClearLiteralEnd) {
    const auto line = send_through_source({0x41}, true);
    EXPECT_THAT(line, ElementsAre(0x00, 0x83, 0x04, 0x04));
    EXPECT_EQ(link::byte_source, lzw_test::read_file_byte);
    EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
    EXPECT_EQ(link::byte_source(), -1);
}

TEST_F(CompressorTest, EmptyFileIsNotInstalled) {
    int16_t installed = -1;
    send_through_source({}, true, &installed);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(link::byte_source, lzw_test::read_file_byte);
    EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
}

TEST_F(CompressorTest, NoMemoryForTheTableLeavesTheFileUncompressed) {
    platform::dos::set_free_memory(LZW_TABLE_BYTES - 1);
    EXPECT_EQ(lzw_acquire(), 0);
    int16_t installed = -1;
    const auto line = send_through_source({1, 2, 3}, true, &installed);
    EXPECT_EQ(installed, 0);
    EXPECT_THAT(line, ElementsAre(1, 2, 3));
}

// Watches next code and width after every output byte: the width must grow
// in the same call in which code 512 (1024, 2048) was created.
TEST_F(CompressorTest, WidthGrowsRightAfterTheCodeThatPassesTheThreshold) {
    streams = {};
    // Pairs of distinct bytes make a new string with nearly every code.
    streams.input = random_bytes(3000, 7);
    link::byte_source = lzw_test::read_file_byte;
    ASSERT_EQ(compress_install(&link::byte_source, nullptr), 1);
    std::vector<std::pair<int, int>> growth;  // (next code, new width)
    int width = lzw_table.coder.width;
    EXPECT_EQ(lzw_table.coder.next_code, LZW_FIRST_CODE);
    while (link::byte_source() != -1) {
        if (link::byte_source != compress_next) continue;
        if (lzw_table.coder.width != width) {
            width = lzw_table.coder.width;
            growth.emplace_back(lzw_table.coder.next_code, width);
        }
    }
    EXPECT_THAT(growth, ElementsAre(std::pair{513, 10}, std::pair{1025, 11}, std::pair{2049, 12}));
}

TEST_F(CompressorTest, CodesOnTheLineChangeWidthWhereTheDecoderExpects) {
    const auto input = random_bytes(3000, 11);
    const auto stream = reference_decode(send_through_source(input, true));
    EXPECT_FALSE(stream.corrupt);
    EXPECT_EQ(stream.output, input);
    // Clear, then the first string codes at 9 bits up to the code whose
    // creation made next code pass 512.
    ASSERT_GT(stream.widths_seen.size(), 1800u);
    EXPECT_EQ(stream.widths_seen[255], 9);
    EXPECT_EQ(stream.widths_seen[256], 10);
    EXPECT_EQ(stream.widths_seen[767], 10);
    EXPECT_EQ(stream.widths_seen[768], 11);
    EXPECT_EQ(stream.widths_seen[1791], 11);
    EXPECT_EQ(stream.widths_seen[1792], 12);
}

TEST_F(CompressorTest, RandomDataEndTheStreamAndTheRestFollowsUncompressed) {
    const auto input = random_bytes(10000, 3);
    const auto line = send_through_source(input, true);
    EXPECT_EQ(compression_state(), COMPRESSION_ABANDONED);
    const auto stream = reference_decode(line);
    ASSERT_TRUE(stream.end_at.has_value());
    EXPECT_EQ(stream.clear_codes, 1);  // only the one that opens the stream
    EXPECT_EQ(stream.output, input);
    // The table of codes 258..4095 filled before 4300 bytes were read, so
    // most of the file went out as it was.
    const std::size_t tail = line.size() - *stream.end_at;
    EXPECT_GT(tail, input.size() - 4300);
    EXPECT_LT(tail, input.size() - 3000);
    EXPECT_TRUE(std::equal(line.begin() + static_cast<long>(*stream.end_at), line.end(),
                           input.end() - static_cast<long>(tail)));
}

TEST_F(CompressorTest, WithoutAByteCountAFullTableAlwaysClears) {
    streams = {};
    streams.input = random_bytes(10000, 3);
    link::byte_source = lzw_test::read_file_byte;
    ASSERT_EQ(compress_install(&link::byte_source, nullptr), 1);
    std::vector<uint8_t> line;
    for (int b = link::byte_source(); b != -1; b = link::byte_source()) {
        line.push_back(static_cast<uint8_t>(b));
    }
    const auto stream = reference_decode(line);
    EXPECT_GE(stream.clear_codes, 3);
    EXPECT_EQ(stream.output, streams.input);
    EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
}

// Words from a small vocabulary compress well: the table fills only after
// far more than 4300 bytes, so the stream clears and compression goes on.
TEST_F(CompressorTest, RepetitiveFileCarriesAClearCodeAndStaysCompressed) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ",
                                        "zeta ",  "eta ",  "theta ", "iota\n", "kappa "};
    std::mt19937 generator(5);
    std::vector<uint8_t> input;
    while (input.size() < 200000) {
        const char* w = words[generator() % 10];
        input.insert(input.end(), w, w + std::strlen(w));
    }
    int16_t installed = 0;
    const auto line = send_through_source(input, true, &installed);
    ASSERT_EQ(installed, 1);
    const auto stream = reference_decode(line);
    EXPECT_GE(stream.clear_codes, 2);
    ASSERT_TRUE(stream.end_at.has_value());
    EXPECT_EQ(*stream.end_at, line.size());  // no uncompressed tail
    EXPECT_EQ(stream.output, input);
    EXPECT_LT(line.size(), input.size() / 3);
    EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
}

TEST_F(CompressorTest, ActiveWhileCompressingAndShownAsSuch) {
    streams = {};
    streams.input = std::vector<uint8_t>(100, 'x');
    link::byte_source = lzw_test::read_file_byte;
    ASSERT_EQ(compress_install(&link::byte_source, &streams.bytes_read), 1);
    EXPECT_EQ(compression_state(), COMPRESSION_ACTIVE);
    EXPECT_EQ(streams.bytes_read, 1);  // only the first byte is read ahead
    link::byte_source();
    EXPECT_EQ(compression_state(), COMPRESSION_ACTIVE);
}

TEST_F(CompressorTest, PutInAgainOverItselfKeepsTheSameReader) {
    streams = {};
    streams.input = {'a', 'b', 'c', 'd'};
    link::byte_source = lzw_test::read_file_byte;
    ASSERT_EQ(compress_install(&link::byte_source, nullptr), 1);
    ASSERT_EQ(compress_install(&link::byte_source, nullptr), 1);
    std::vector<uint8_t> line;
    for (int b = link::byte_source(); b != -1; b = link::byte_source()) {
        line.push_back(static_cast<uint8_t>(b));
    }
    EXPECT_EQ(link::byte_source, lzw_test::read_file_byte);
    // The first install read 'a' ahead; the second starts its stream at 'b'.
    EXPECT_EQ(reference_decode(line).output, (std::vector<uint8_t>{'b', 'c', 'd'}));
}

struct TrialCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool shrinks;
};

// The trial in memory counts the whole stream: clear and end codes, and the
// tail the ratio watch leaves uncompressed.
TEST_F(CompressorTest, TrialInMemoryTellsWhetherTheBytesShrink) {
    std::vector<uint8_t> words;
    for (int i = 0; words.size() < 4096; ++i) {
        const std::string w = "block " + std::to_string(i % 40) + " of the line\n";
        words.insert(words.end(), w.begin(), w.end());
    }
    words.resize(4096);
    const TrialCase cases[] = {
        {"text", words, true},       {"random", random_bytes(4096, 21), false},
        {"one byte", {0x41}, false}, {"three equal bytes", {7, 7, 7}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lzw_table.compression_state = COMPRESSION_ABANDONED;
        EXPECT_EQ(compression_shrinks(c.bytes.data(), c.bytes.size()), c.shrinks);
        EXPECT_EQ(compression_state(), COMPRESSION_ABANDONED);
    }
}

TEST_F(CompressorTest, StreamThatEndsAtOnceCarriesTheRestAsItIs) {
    streams = {};
    streams.input = {'a', 0x01, 'c'};
    link::byte_source = lzw_test::read_file_byte;
    compress_install_ended(&link::byte_source);
    EXPECT_EQ(compression_state(), COMPRESSION_ABANDONED);
    std::vector<uint8_t> line;
    for (int b = link::byte_source(); b != -1; b = link::byte_source()) {
        line.push_back(static_cast<uint8_t>(b));
    }
    EXPECT_THAT(line, ElementsAre(0x01, 0x01, 'a', 0x01, 'c'));
    EXPECT_EQ(link::byte_source, lzw_test::read_file_byte);
    EXPECT_EQ(reference_decode(line).output, streams.input);
    EXPECT_EQ(streams.bytes_read, 4);  // the reader's own count: three bytes and the end
}

TEST_F(CompressorTest, ReleaseFreesTheTableAndEndsTheState) {
    ASSERT_EQ(lzw_acquire(), 1);
    EXPECT_NE(lzw_table.memory, nullptr);
    lzw_table.compression_state = COMPRESSION_ACTIVE;
    lzw_release();
    EXPECT_EQ(lzw_table.memory, nullptr);
    EXPECT_EQ(compression_state(), COMPRESSION_IDLE);
}

}  // namespace
}  // namespace tarnwick::compress
