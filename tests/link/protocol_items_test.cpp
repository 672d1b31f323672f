// The item texts on the wire and the reading rules both sides share.
#include "link/protocol_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::link {
namespace {

// Pins down the texts that the item builders produce and how the readers take them apart, mostly
// as tables of input and expected value. Builders are compared with literal strings, so a change
// in the wire format shows up here; read_number, next_item and after_comma are tested on
// well-formed, empty and odd input.
TEST(IdentificationItem, IsVersionCommaAndTenCleanCharacters) {
    char buffer[IDENTIFICATION_ITEM_SIZE];
    identification_item(buffer);
    const std::string item(buffer);
    ASSERT_EQ(item.size(), 5 + IDENT_TEXT_LENGTH);
    EXPECT_EQ(item.substr(0, 5), "V100,");
    for (char c : item.substr(5)) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E && c != ';' && c != ',') << int(c);
    }
    EXPECT_EQ(identification_item(), item);
}

// Both fields are std::string, so each case owns its text and the comparison is by content, not by
// pointer.
struct FormatCase {
    std::string made;
    std::string expected;
};

// The large values guard the number widths: 4000000000 and 3000000000 do not fit a signed 32-bit
// integer, and 65535 does not fit a signed 16-bit one.
TEST(ItemFormats, MatchTheWire) {
    const FormatCase cases[] = {
        {check_type_item(2), "T2"},
        {block_length_item(720), "B720"},
        {restart_request_item(2, 1536), "R2,1536"},
        {restart_request_item(0, 4000000000u), "R0,4000000000"},
        {cancel_request_item(2, 0), "X;R2,0"},
        {progress_report_item(0, 0), "f0,0"},
        {final_answer_item(4), "E4"},
        {restart_answer_item('!'), "R!"},
        {offset_item(4096), "o4096"},
        {file_count_item(65535), "N65535"},
        {batch_size_item(3000000000u), "S3000000000"},
        {partial_block_item(488, 65535), "P488,65535"},
        {file_start_item(1, "NAME.TXT"), "F1,NAME.TXT"},
        {file_size_item(1000), "s1000"},
        {file_time_stamp_item(1995, 6, 15, 13, 45, 30), "t1995,6,15,13,45,30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.made, c.expected);
}

struct NumberCase {
    const char* text;
    int64_t value;
};

// Leading blanks and a sign are accepted and reading stops at the first other character, so
// "12,30" gives 12. Text without digits gives 0, the same as a real zero.
TEST(ReadNumber, FollowsTheDecimalConversion) {
    const NumberCase cases[] = {
        {"1536", 1536}, {"  42", 42}, {"-7", -7}, {"+9", 9},         {"12,30", 12},
        {"", 0},        {"x12", 0},   {"-", 0},   {"2048;T2", 2048},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_number(c.text), c.value) << c.text;
}

// The bounds lie just at the 32-bit range, so an oversized number stays recognisable as too large
// instead of turning into a plausible small one.
TEST(ReadNumber, HugeNumbersSaturateInsteadOfWrapping) {
    EXPECT_GT(read_number("99999999999999999999999999"), 4294967295);
    EXPECT_LT(read_number("-99999999999999999999999999"), -4294967295);
}

// next_item shortens text as it goes and returns false when no item is left, which ends the loop.
std::vector<std::string> all_items(std::string_view text) {
    std::vector<std::string> items;
    std::string_view item;
    while (next_item(text, item))
        items.emplace_back(item);
    return items;
}

TEST(NextItem, SplitsAtSemicolonsSkippingEmptyPieces) {
    using Items = std::vector<std::string>;
    EXPECT_EQ(all_items("T2;B720;C;R0,0;"), (Items{"T2", "B720", "C", "R0,0"}));
    EXPECT_EQ(all_items(";;A;;;E;"), (Items{"A", "E"}));
    EXPECT_EQ(all_items("E"), (Items{"E"}));
    EXPECT_EQ(all_items(";;"), Items{});
    EXPECT_EQ(all_items(""), Items{});
}

// Only the first comma separates, so a name may contain more of them. "F1," has an empty text
// after the comma, while "F1" has none at all, and the two must stay distinguishable.
TEST(AfterComma, GivesTheTextAfterTheFirstComma) {
    EXPECT_EQ(after_comma("F1,A,B.TXT").value(), "A,B.TXT");
    EXPECT_EQ(after_comma("F1,").value(), "");
    EXPECT_FALSE(after_comma("F1").has_value());
}

}  // namespace
}  // namespace tarnwick::link
