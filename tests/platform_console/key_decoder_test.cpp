// Terminal byte sequences to DOS key codes, with the table the console builds
// from terminfo and the common ANSI forms.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/console/console_state.h"
#include "platform/console/terminfo.h"

namespace platform::console {
namespace {

std::deque<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Decodes everything, as the keyboard does once no more bytes come.
std::vector<int> decode_all(const std::string& input) {
    auto bytes = bytes_of(input);
    std::deque<int> keys;
    while (!bytes.empty())
        decode_key(bytes, keys, false);
    return {keys.begin(), keys.end()};
}

class KeyDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { load_key_table(); }
    void TearDown() override {
        terminfo_free(console_state.terminal.terminfo);
        console_state = {};
    }
};

TEST_F(KeyDecoderTest, SequencesToDosCodes) {
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"\r", {13}},
        {"\n", {13}},
        {"\x1b", {27}},
        {"\x03", {27}},  // Ctrl-C in raw mode
        {"a", {97}},
        {"\x1bOP", {0, 59}},
        {"\x1b[11~", {0, 59}},
        {"\x1b[[A", {0, 59}},
        {"\x1b[21~", {0, 68}},
        {"\x1b[A", {224, 72}},
        {"\x1bOB", {224, 80}},
        {"\x1b[D", {224, 75}},
        {"\x1b[C", {224, 77}},
        {"\x1b[3~", {224, 83}},
        {"\x1b[1;5A", {}},  // a key this keyboard has no code for: dropped whole
        {"\x1b[A\r", {224, 72, 13}},
        {"\x1bx", {27, 120}},  // Esc, then a key
        {"\x1b\x1b[B", {27, 224, 80}},
    };
    for (const auto& [input, codes] : cases) {
        EXPECT_EQ(decode_all(input), codes) << testing::PrintToString(std::string(input));
    }
}

TEST_F(KeyDecoderTest, StartOfASequenceWaitsForTheRest) {
    std::deque<int> keys;
    for (const char* partial : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5"}) {
        auto bytes = bytes_of(partial);
        EXPECT_EQ(decode_key(bytes, keys, true), 0) << testing::PrintToString(std::string(partial));
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(bytes.size(), std::string(partial).size());
    }
    auto lone = bytes_of("\x1b");
    EXPECT_EQ(decode_key(lone, keys, false), 1);  // nothing more came: Esc itself
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), std::vector<int>{27});
}

}  // namespace
}  // namespace platform::console
