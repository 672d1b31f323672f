// Item formatting and reading. The identification text is kept scrambled:
// each stored character carries a running amount that grows by one from one
// character to the next, taken off again on every call.
#include "link/protocol_items.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarnwick::link {

namespace {

constexpr std::array<uint8_t, IDENT_TEXT_LENGTH> scrambled_ident_text = {85,  99,  117, 114, 124,
                                                                         111, 106, 115, 57,  59};

// The amount taken off is index + 1, so the first character loses 1 and the tenth loses 10. It is
// constexpr so that the check below can run on the result while compiling.
constexpr char unscrambled(std::size_t index) {
    return static_cast<char>(scrambled_ident_text[index] - (index + 1));
}

constexpr bool ident_text_is_clean() {
    for (std::size_t i = 0; i < IDENT_TEXT_LENGTH; ++i) {
        const char c = unscrambled(i);
        if (!is_printable(c) || c == ';' || c == ',') return false;
    }
    return true;
}
// A ";" in the text would make next_item split the item in two, and a "," would look like a
// further field, so changing the table to such a text stops the build.
static_assert(ident_text_is_clean(), "the identification text must be printable, no ; or ,");

// Output is cut at 63 characters plus the NUL. The longest numeric item, a time stamp with six
// int16_t fields of up to 6 characters each, needs 42, so it fits. The attribute lets the compiler
// match arguments to the format.
__attribute__((format(printf, 1, 2))) std::string format_item(const char* format, ...) {
    std::array<char, 64> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    return std::string(text.data());
}

}  // namespace

void identification_item(char* buffer) {
    // prefix is the length written, 5 for "V100,". The loop below has no bounds check and relies
    // on IDENTIFICATION_ITEM_SIZE, which counts exactly those 5, so a version with more digits
    // needs a larger size.
    const int prefix = std::snprintf(buffer, IDENTIFICATION_ITEM_SIZE, "V%u,", IDENT_VERSION);
    for (std::size_t i = 0; i < IDENT_TEXT_LENGTH; ++i)
        buffer[prefix + i] = unscrambled(i);
    buffer[prefix + IDENT_TEXT_LENGTH] = '\0';
}

std::string identification_item() {
    std::array<char, IDENTIFICATION_ITEM_SIZE> buffer{};
    identification_item(buffer.data());
    return std::string(buffer.data());
}

std::string check_type_item(int16_t check) {
    return format_item("T%d", check);
}
std::string block_length_item(int16_t block_length) {
    return format_item("B%d", block_length);
}

std::string restart_request_item(int16_t file_number, uint32_t offset) {
    return format_item("R%d,%lu", file_number, static_cast<unsigned long>(offset));
}

std::string cancel_request_item(int16_t file_number, uint32_t offset) {
    // This makes two items in one string: next_item hands "X;R2,512" back as "X" and then
    // "R2,512".
    return format_item("X;R%d,%lu", file_number, static_cast<unsigned long>(offset));
}

std::string progress_report_item(int16_t file_number, uint32_t offset) {
    return format_item("f%d,%lu", file_number, static_cast<unsigned long>(offset));
}

std::string final_answer_item(int16_t next_file_number) {
    return format_item("E%d", next_file_number);
}
std::string refuse_file_item(int16_t file_number) {
    return format_item("A%d", file_number);
}
std::string timeout_seconds_item(int16_t seconds) {
    return format_item("D%d", seconds);
}

// The byte goes in as it is, and a 0 would end the string right after the "R".
std::string restart_answer_item(uint8_t sequence_character) {
    return format_item("R%c", sequence_character);
}
std::string file_number_item(int16_t file_number) {
    return format_item("f%d", file_number);
}
std::string offset_item(uint32_t offset) {
    return format_item("o%lu", static_cast<unsigned long>(offset));
}
std::string timing_item(int16_t seconds) {
    return format_item("D%d", seconds);
}
std::string file_count_item(uint16_t count) {
    return format_item("N%u", count);
}
std::string batch_size_item(uint32_t total_bytes) {
    return format_item("S%lu", static_cast<unsigned long>(total_bytes));
}
std::string partial_block_item(uint16_t byte_count, uint16_t check) {
    return format_item("P%u,%u", byte_count, check);
}

std::string file_start_item(int16_t file_number, std::string_view name) {
    // The name is appended outside format_item, whose buffer would cut a long one.
    return format_item("F%d,", file_number) + std::string(name);
}

std::string file_size_item(uint32_t size_bytes) {
    return format_item("s%lu", static_cast<unsigned long>(size_bytes));
}

std::string file_time_stamp_item(int16_t year, int16_t month, int16_t day, int16_t hour,
                                 int16_t minute, int16_t second) {
    return format_item("t%d,%d,%d,%d,%d,%d", year, month, day, hour, minute, second);
}

bool next_item(std::string_view& rest, std::string_view& item) {
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        item = rest.substr(0, end);
        // A ";" at the very end makes end + 1 equal the size, which substr accepts and answers
        // with an empty view. Items are views into the caller's text, which must outlive them.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!item.empty()) return true;
    }
    return false;
}

int64_t read_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Below this limit, value * 10 + 9 still fits 64 bits. Once value reaches it, further digits
    // are passed over, leaving a number far beyond 32 bits that read_within rejects and
    // read_saturated clamps.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10 - 10;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < limit) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::optional<std::string_view> after_comma(std::string_view item) {
    const std::size_t comma = item.find(',');
    // "R3" gives none, while "R3," gives an empty text, which read_number reads as 0.
    if (comma == std::string_view::npos) return std::nullopt;
    return item.substr(comma + 1);
}

}  // namespace tarnwick::link
