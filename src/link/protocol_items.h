// The text items both sides put into control messages, and the rules for
// reading them back. Writers format one item without its ";" (message_add_item
// appends that); readers split a message's text at ";" and an item's fields
// at ",". A number reads as the usual decimal conversion: leading blanks and a
// sign allowed, reading stops at the first non-digit, nothing at all reads as 0.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::link {

inline constexpr unsigned IDENT_VERSION = 100;
inline constexpr std::size_t IDENT_TEXT_LENGTH = 10;
// "V100," plus the text plus the terminator.
inline constexpr std::size_t IDENTIFICATION_ITEM_SIZE = 5 + IDENT_TEXT_LENGTH + 1;

// Writes the identification item "V100," followed by the identification text,
// NUL-terminated, into buffer (at least IDENTIFICATION_ITEM_SIZE bytes).
void identification_item(char* buffer);
std::string identification_item();

// Bytes 0x20 to 0x7E: what control messages are made of, and all of a text
// from the other side that may be shown or logged as it came.
constexpr bool is_printable(int byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// The receiving side sends each report, request and final answer this many
// times in a row; the sending side knows from it what is still to come.
inline constexpr int16_t REPORT_COPIES = 5;

// Items the receiving side sends (all in 'c' messages).
std::string check_type_item(int16_t check);           // "T%d": 2 CRC-16, 1 sums
std::string block_length_item(int16_t block_length);  // "B%d"
inline constexpr const char* DECOMPRESSION_OFFERED_ITEM = "C";
std::string restart_request_item(int16_t file_number, uint32_t offset);  // "R%d,%lu"
std::string cancel_request_item(int16_t file_number, uint32_t offset);   // "X;R%d,%lu"
inline constexpr const char* TIMEOUT_FLAG_ITEM = "t";
std::string progress_report_item(int16_t file_number, uint32_t offset);  // "f%d,%lu"
std::string final_answer_item(int16_t next_file_number);                 // "E%d"
std::string refuse_file_item(int16_t file_number);                       // "A%d"
std::string timeout_seconds_item(int16_t seconds);                       // "D%d"

// Items the sending side sends ('R' and 'C' messages).
std::string restart_answer_item(uint8_t sequence_character);          // "R%c"
std::string file_number_item(int16_t file_number);                    // "f%d"
std::string offset_item(uint32_t offset);                             // "o%lu"
std::string timing_item(int16_t seconds);                             // "D%d"
std::string file_count_item(uint16_t count);                          // "N%u"
std::string batch_size_item(uint32_t total_bytes);                    // "S%lu"
std::string partial_block_item(uint16_t byte_count, uint16_t check);  // "P%u,%u"
inline constexpr const char* FILE_ABANDONED_ITEM = "A";
std::string file_start_item(int16_t file_number, std::string_view name);  // "F%d,%s"
std::string file_size_item(uint32_t size_bytes);                          // "s%lu"
std::string file_time_stamp_item(int16_t year, int16_t month, int16_t day, int16_t hour,
                                 int16_t minute, int16_t second);  // "t%d,%d,%d,%d,%d,%d"
inline constexpr const char* COMPRESSED_DATA_ITEM = "C";
inline constexpr const char* INQUIRY_ITEM = "I";
inline constexpr const char* END_ITEM = "E";
inline constexpr const char* CANCEL_ITEM = "X";

// Takes the next item from `rest` (the text still to read): the piece up to
// the next ";", skipping empty pieces. Returns false when no item is left.
bool next_item(std::string_view& rest, std::string_view& item);

// The number at the start of text by the decimal conversion rule above. Digits
// beyond what 64 bits hold saturate rather than wrap.
int64_t read_number(std::string_view text);

// A numeric field that must hold a value of T, the width the reader keeps it
// in: none when the number lies beyond that, so it matches no value the
// field can take (too large is invalid, never wrapped into a valid one).
template <std::integral T>
requires(sizeof(T) < sizeof(int64_t)) std::optional<T> read_within(std::string_view text) {
    const int64_t value = read_number(text);
    if (!std::in_range<T>(value)) return std::nullopt;
    return static_cast<T>(value);
}

// A numeric field read to the nearer end of what T holds when its number
// lies beyond: for fields whose every value has a meaning (a time-out, a
// count, a file number below which files count as acknowledged).
template <std::integral T>
requires(sizeof(T) < sizeof(int64_t)) T read_saturated(std::string_view text) {
    const int64_t value = read_number(text);
    return static_cast<T>(
        std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// The text after the first "," of item, or none when there is no ",".
std::optional<std::string_view> after_comma(std::string_view item);

}  // namespace tarnwick::link
