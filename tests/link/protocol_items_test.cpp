// The item texts on the wire and the reading rules both sides share.
#include "link/protocol_items.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::link {
namespace {

TEST(IdentificationItem, IsVersionCommaAndTenCleanCharacters) {
    char buffer[IDENTIFICATION_ITEM_SIZE];
    identification_item(buffer);
    const std::string item(buffer);
    // Five is the length of "V100,". The size is asserted before the pieces are compared because
    // substr(5) throws on a shorter string.
    ASSERT_EQ(item.size(), 5 + IDENT_TEXT_LENGTH);
    EXPECT_EQ(item.substr(0, 5), "V100,");
    // A semicolon ends an item and a comma ends a field, so either one inside the text would make
    // the reader cut it short.
    for (char c : item.substr(5)) {
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E && c != ';' && c != ',') << int(c);
    }
    // The overload that returns the text must agree with the one that fills a buffer; this second
    // call also shows that the text stays the same from call to call.
    EXPECT_EQ(identification_item(), item);
}

// The formatter has already run when the table is built, so a case holds two finished texts.
struct FormatCase {
    std::string made;
    std::string expected;
};

TEST(ItemFormats, MatchTheWire) {
    // Large values guard the unsigned conversions: 4000000000 printed as a signed 32-bit number
    // would come out as -294967296. The cancel request is two items in one text, which next_item
    // would split into "X" and "R2,0". Date and time fields carry no leading zeros.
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

TEST(ReadNumber, FollowsTheDecimalConversion) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit, so "12,30" gives 12. Text without a number gives 0, which a caller can't tell from
    // a real 0.
    const NumberCase cases[] = {
        {"1536", 1536}, {"  42", 42}, {"-7", -7}, {"+9", 9},         {"12,30", 12},
        {"", 0},        {"x12", 0},   {"-", 0},   {"2048;T2", 2048},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_number(c.text), c.value) << c.text;
}

TEST(ReadNumber, HugeNumbersSaturateInsteadOfWrapping) {
    // The text has more digits than int64_t can hold. The bounds only demand a result outside
    // every 32-bit field, on the side of its sign.
    EXPECT_GT(read_number("99999999999999999999999999"), 4294967295);
    EXPECT_LT(read_number("-99999999999999999999999999"), -4294967295);
}

enum class Width { S16, U16, S32, U32 };

struct FieldCase {
    const char* text;
    Width width;
    std::optional<int64_t> within;  // none: beyond the field
    // Held as int64_t so that one table covers both -2147483648 and 4294967295.
    int64_t saturated;
};

template <typename T>
void check_field(const FieldCase& c) {
    const std::optional<T> within = read_within<T>(c.text);
    // Widens the value but keeps none as none, so a number beyond the field can't pass for 0.
    EXPECT_EQ(within ? std::optional<int64_t>(*within) : std::nullopt, c.within);
    EXPECT_EQ(int64_t{read_saturated<T>(c.text)}, c.saturated);
}

TEST(ReadField, NumbersBeyondTheFieldAreNoneOrItsNearestEnd) {
    // Each width is tried at its ends and just past them. Wrapping would turn 65537 into 65537 -
    // 65536 = 1, a believable but wrong value; instead it is none, or 32767 when saturated. Empty
    // text counts as a 0 within the field.
    const FieldCase cases[] = {
        {"32767", Width::S16, 32767, 32767},
        {"32768", Width::S16, std::nullopt, 32767},
        {"-32768", Width::S16, -32768, -32768},
        {"-32769", Width::S16, std::nullopt, -32768},
        {"65537", Width::S16, std::nullopt, 32767},  // would wrap to 1
        {"99999999999999999999", Width::S16, std::nullopt, 32767},
        {"-99999999999999999999", Width::S16, std::nullopt, -32768},
        {"", Width::S16, 0, 0},
        {"65535", Width::U16, 65535, 65535},
        {"65536", Width::U16, std::nullopt, 65535},
        {"-1", Width::U16, std::nullopt, 0},
        {"2147483647", Width::S32, 2147483647, 2147483647},
        {"2147483648", Width::S32, std::nullopt, 2147483647},
        {"-2147483649", Width::S32, std::nullopt, -2147483648},
        {"4294967295", Width::U32, 4294967295, 4294967295},
        {"4294967296", Width::U32, std::nullopt, 4294967295},  // would wrap to 0
        {"99999999999,5", Width::U32, std::nullopt, 4294967295},
        {"-99999999999", Width::U32, std::nullopt, 0},
        {" +4096;", Width::U32, 4096, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The width is known only at run time while check_field needs a type at compile time, so
        // each width picks its own instance.
        switch (c.width) {
            case Width::S16:
                check_field<int16_t>(c);
                break;
            case Width::U16:
                check_field<uint16_t>(c);
                break;
            case Width::S32:
                check_field<int32_t>(c);
                break;
            case Width::U32:
                check_field<uint32_t>(c);
                break;
        }
    }
}

// The view is this function's own copy; next_item takes each piece off its front until nothing but
// separators is left.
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
    // The last item needs no semicolon after it.
    EXPECT_EQ(all_items("E"), (Items{"E"}));
    EXPECT_EQ(all_items(";;"), Items{});
    EXPECT_EQ(all_items(""), Items{});
}

TEST(AfterComma, GivesTheTextAfterTheFirstComma) {
    // Only the first comma separates, so a file name may itself contain commas.
    EXPECT_EQ(after_comma("F1,A,B.TXT").value(), "A,B.TXT");
    // An empty text after the comma is still a value, unlike an item with no comma at all.
    EXPECT_EQ(after_comma("F1,").value(), "");
    EXPECT_FALSE(after_comma("F1").has_value());
}

}  // namespace
}  // namespace tarnwick::link
