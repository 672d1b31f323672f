// The compressor's dictionary against a plain map of (prefix, byte) to code:
// whatever lookup structure it uses and however its input arrives, it must
// assign the same codes in the same order, so the line must match this
// encoder's byte for byte, through width growth, clear codes, the ratio
// watch and many table fillings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "compress/lzw_table.h"
#include "lzw_streams.h"
#include "platform/dos/dos.h"

namespace tarnwick::compress {
namespace {

using lzw_test::concat;
using lzw_test::random_bytes;

using lzw_test::CodeWriter;
using lzw_test::streams;

// Codes a non-empty input as the sender's line would carry it. with_count:
// the ratio watch sees the count of bytes taken from the file (the reader
// counts every call, so the count is the bytes consumed so far).
std::vector<uint8_t> map_encode(const std::vector<uint8_t>& input, bool with_count) {
    std::map<std::pair<int, int>, int> dictionary;
    int next_code = LZW_FIRST_CODE;
    int width = 9;
    int threshold = 512;
    std::size_t count_at_reset = 0;
    CodeWriter writer;
    writer.put(LZW_CLEAR, 9);
    std::size_t position = 1;
    int prefix = input[0];
    for (; position < input.size(); ++position) {
        const int byte = input[position];
        const auto found = dictionary.find({prefix, byte});
        if (found != dictionary.end()) {
            prefix = found->second;
            continue;
        }
        if (next_code < LZW_CODE_LIMIT) dictionary[{prefix, byte}] = next_code;
        ++next_code;
        writer.put(prefix, width);
        prefix = byte;
        if (next_code <= threshold) continue;
        if (width < 12) {
            ++width;
            threshold *= 2;
        } else if (with_count && position + 1 - count_at_reset < RATIO_WATCH_BYTES) {
            writer.put(LZW_END, width);
            auto line = writer.finish();
            line.insert(line.end(), input.begin() + static_cast<long>(position), input.end());
            return line;
        } else {
            writer.put(LZW_CLEAR, width);
            dictionary.clear();
            next_code = LZW_FIRST_CODE;
            width = 9;
            threshold = 512;
            count_at_reset = position + 1;
        }
    }
    writer.put(prefix, width);
    writer.put(LZW_END, width);
    return writer.finish();
}

enum class Feed { Bytes, Runs, ShortRuns };

// The compressor fed through the byte_source slot, with or without a count,
// its input taken byte by byte or in runs (of 256 bytes, or of 7 so that
// they end anywhere in a string). With a count, the count at the end must be
// what the byte-by-byte reader makes of the whole file: its bytes and the
// call that found the end.
std::vector<uint8_t> module_encode(const std::vector<uint8_t>& input, bool with_count, Feed feed) {
    lzw_test::run_limit = feed == Feed::ShortRuns ? 7 : SIZE_MAX;
    streams = {};
    streams.input = input;
    link::byte_source = lzw_test::read_file_byte;
    const compress::InputRun run = feed == Feed::Bytes ? nullptr : lzw_test::read_file_run;
    std::vector<uint8_t> line;
    if (compress_install(&link::byte_source, with_count ? &streams.bytes_read : nullptr, run) == 0)
        return line;
    for (int byte = link::byte_source(); byte != -1; byte = link::byte_source())
        line.push_back(static_cast<uint8_t>(byte));
    if (with_count) {
        EXPECT_EQ(streams.bytes_read, static_cast<int32_t>(input.size() + 1));
    }
    return line;
}

// Words drawn at random from a small vocabulary: compresses like prose and
// fills the table many times over.
std::vector<uint8_t> prose(std::size_t count, uint32_t seed) {
    const char* words[] = {"the ",   "line ",   "block ", "carrier ",  "of ",     "and ",
                           "sends ", "waits, ", "file\n", "modem ",    "check. ", "to ",
                           "a ",     "parity ", "baud ",  "receiver ", "window ", "Sender "};
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        for (const char* p = words[generator() % std::size(words)]; *p != 0; ++p)
            bytes.push_back(static_cast<uint8_t>(*p));
    }
    bytes.resize(count);
    return bytes;
}

// Runs of one byte with lengths from 1 to a few thousand: long strings, and
// chains of strings sharing one prefix.
std::vector<uint8_t> runs(std::size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        const auto byte = static_cast<uint8_t>(generator() % 5);
        bytes.insert(bytes.end(), 1 + generator() % 3000, byte);
    }
    bytes.resize(count);
    return bytes;
}

struct DictionaryCase {
    const char* name;
    std::vector<uint8_t> input;
};

std::vector<DictionaryCase> dictionary_cases() {
    std::vector<uint8_t> every_pair;  // each (prefix, byte) of two roots once
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; b += 17) {
            every_pair.push_back(static_cast<uint8_t>(a));
            every_pair.push_back(static_cast<uint8_t>(b));
        }
    }
    return {
        {"one byte", {0x7F}},
        {"two equal bytes", {0, 0}},
        {"prose past many fillings", prose(400000, 1)},
        {"random, abandoned or cleared", random_bytes(60000, 2)},
        {"long runs", runs(300000, 3)},
        {"a single run", std::vector<uint8_t>(200000, 0xFF)},
        {"prose then random", concat(prose(30000, 4), random_bytes(30000, 5))},
        {"random then prose", concat(random_bytes(3000, 6), prose(100000, 7))},
        {"root pairs", every_pair},
    };
}

TEST(CompressorDictionary, LineMatchesAMapEncoder) {
    platform::dos::set_free_memory(640 * 1024);
    for (const auto& c : dictionary_cases()) {
        for (bool with_count : {true, false}) {
            const auto expected = map_encode(c.input, with_count);
            for (Feed feed : {Feed::Bytes, Feed::Runs, Feed::ShortRuns}) {
                SCOPED_TRACE(std::string(c.name) + (with_count ? ", counted" : ", no count") +
                             ", feed " + std::to_string(static_cast<int>(feed)));
                const auto line = module_encode(c.input, with_count, feed);
                ASSERT_EQ(line.size(), expected.size());
                EXPECT_TRUE(line == expected);
            }
        }
    }
    lzw_release();
}

}  // namespace
}  // namespace tarnwick::compress
