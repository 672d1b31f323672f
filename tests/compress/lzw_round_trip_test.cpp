// Every input comes back byte for byte through compressor and decompressor,
// driven through the byte_source and byte_sink slots as the two sides drive
// them (the file behind them taken byte by byte or in runs), including
// streams abandoned by the ratio watch.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compress/lzw_table.h"
#include "lzw_streams.h"
#include "platform/dos/dos.h"

namespace tarnwick::compress {
namespace {

using lzw_test::concat;
using lzw_test::random_bytes;

// Repeats the verse and puts in the running count after every 97 verse characters: "97", then
// "194". The digits do not advance i, and they can carry the size past count, so the final resize
// only ever cuts.
std::vector<uint8_t> text(std::size_t count) {
    const std::string verse =
        "Over the hills the mail goes down, through the moor and the market town;\n"
        "every parcel, every line, checked and counted, block by block, in time.\n";
    std::vector<uint8_t> bytes;
    std::size_t i = 0;
    while (bytes.size() < count) {
        bytes.push_back(static_cast<uint8_t>(verse[i % verse.size()]));
        // A counter now and then keeps the text from repeating exactly.
        if (++i % 97 == 0) {
            for (char d : std::to_string(i))
                bytes.push_back(static_cast<uint8_t>(d));
        }
    }
    bytes.resize(count);
    return bytes;
}

std::vector<uint8_t> all_values() {
    std::vector<uint8_t> bytes;
    // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

struct RoundTripCase {
    const char* name;
    std::vector<uint8_t> input;
};

TEST(LzwRoundTrip, EveryInputComesBack) {
    platform::dos::set_free_memory(640 * 1024);
    // Random bytes seldom repeat, so nearly each one costs a code of nine bits or more and the
    // stream outgrows its input, while text and runs shrink. The seeds are fixed, so a failing
    // case fails again with the same bytes.
    const RoundTripCase cases[] = {
        {"one byte", {0x41}},
        {"all 256 values", all_values()},
        {"all 256 values twice", concat(all_values(), all_values())},
        {"text", text(30000)},
        {"long run", std::vector<uint8_t>(100000, 0x01)},
        {"runs of each value",
         [] {
             std::vector<uint8_t> v;
             for (int i = 0; i < 256; ++i)
                 v.insert(v.end(), 300, static_cast<uint8_t>(i));
             return v;
         }()},
        {"random", random_bytes(20000, 1)},
        {"random after text", concat(text(9000), random_bytes(12000, 2))},
        {"text after random", concat(random_bytes(3000, 4), text(20000))},
        {"random 3999", random_bytes(3999, 5)},
        {"random 4000", random_bytes(4000, 6)},
        {"random 4299", random_bytes(4299, 7)},
        {"random 4300", random_bytes(4300, 8)},
        {"random 4301", random_bytes(4301, 9)},
        {"text 4300", text(4300)},
        {"text far past the table filling", text(400000)},
    };
    for (const auto& c : cases) {
        for (bool runs : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (runs ? ", in runs" : ", byte by byte"));
            lzw_table = {};
            int16_t installed = 0;
            const auto line = lzw_test::send_through_source(c.input, true, &installed, runs);
            // Without the compressor the line would be the plain input, and the checks below would
            // say nothing about the coder.
            ASSERT_EQ(installed, 1);
            EXPECT_EQ(link::byte_source, lzw_test::read_file_byte);
            // -1 means that no line byte was refused, including bytes that follow an end code and
            // go straight to the writer. The writer has no limit here because send_through_source
            // reset the streams.
            EXPECT_EQ(lzw_test::receive_through_sink(line, runs), -1);
            EXPECT_FALSE(decompress_failed());
            EXPECT_EQ(lzw_test::streams.written, c.input);
        }
    }
    lzw_release();
}

TEST(LzwRoundTrip, EmptyFileGoesOutAsNothing) {
    platform::dos::set_free_memory(640 * 1024);
    // Starts at a value the install is not expected to give, so the 0 below shows that the helper
    // stored a result. The line is empty because the plain reader stays in the slot and reports
    // the end on its first call.
    int16_t installed = -1;
    const auto line = lzw_test::send_through_source({}, true, &installed);
    EXPECT_EQ(installed, 0);
    EXPECT_TRUE(line.empty());
    lzw_release();
}

}  // namespace
}  // namespace tarnwick::compress
