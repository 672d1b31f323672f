// The terminal's in-band error marks, including marks split across reads.
#include "platform/line/parmrk_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::line {
namespace {

// Feeds raw byte sequences to a ParmrkDecoder and compares the bytes and error flags that come out
// with a table. Each row goes through a fresh decoder once for every possible cut into two feeds,
// so a mark must decode the same wherever a read ends.
struct Expected {
    uint8_t value;
    char error;  // '-' none, 'p' parity, 'f' framing, 'b' break
};

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> raw;
    bool parity_on;
    std::vector<Expected> decoded;
};

// Break is tested first, then parity, then framing, so a byte with several flags set still gives
// one letter.
char error_code(const LineErrors& e) {
    if (e.brk) return 'b';
    if (e.parity) return 'p';
    if (e.framing) return 'f';
    return '-';
}

// The same three bytes FF 00 43 give 0x43 as a parity error with parity on, and as a framing error
// with it off.
const std::vector<DecodeCase> decode_cases = {
    {"plain", {0x41, 0x00, 0x7F}, false, {{0x41, '-'}, {0x00, '-'}, {0x7F, '-'}}},
    {"doubled FF is one FF", {0xFF, 0xFF, 0x42}, false, {{0xFF, '-'}, {0x42, '-'}}},
    {"marked byte, parity on", {0xFF, 0x00, 0x43}, true, {{0x43, 'p'}}},
    {"marked byte, no parity", {0xFF, 0x00, 0x43}, false, {{0x43, 'f'}}},
    {"break", {0x31, 0xFF, 0x00, 0x00, 0x32}, false, {{0x31, '-'}, {0x00, 'b'}, {0x32, '-'}}},
    {"marked FF", {0xFF, 0x00, 0xFF}, true, {{0xFF, 'p'}}},
    {"stray mark passed on", {0xFF, 0x44}, false, {{0xFF, '-'}, {0x44, '-'}}},
};

TEST(ParmrkDecoder, DecodesMarksWholeAndSplitAtEveryPoint) {
    for (const auto& c : decode_cases) {
        SCOPED_TRACE(c.name);
        // Splits 0 and raw.size() make one feed empty; for FF 00 43, splits 1 and 2 cut inside the
        // mark.
        for (std::size_t split = 0; split <= c.raw.size(); ++split) {
            SCOPED_TRACE(split);
            ParmrkDecoder decoder;
            decoder.set_parity_enabled(c.parity_on);
            std::deque<ReceivedByte> out;
            const auto* bytes = reinterpret_cast<const std::byte*>(c.raw.data());
            decoder.feed(std::span(bytes, split), out);
            decoder.feed(std::span(bytes + split, c.raw.size() - split), out);
            // Must stop on a mismatch, since the loop below indexes the expected bytes by the
            // output's size.
            ASSERT_EQ(out.size(), c.decoded.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(static_cast<uint8_t>(out[i].value), c.decoded[i].value) << i;
                EXPECT_EQ(error_code(out[i].errors), c.decoded[i].error) << i;
            }
        }
    }
}

}  // namespace
}  // namespace platform::line
