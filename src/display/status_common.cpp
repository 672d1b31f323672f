// Formatting and writing helpers of the two sides' status routines.
#include "display/status_common.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "display/panel.h"
#include "display/receive_status.h"
#include "display/transfer_codes.h"

namespace tarnwick::display {

// Helpers that turn figures into text for the two kinds of output. Panel fields are formatted in a
// local buffer and then handed to the highlighted writers, while line mode goes through line_print
// to standard output. line_print also keeps line_output up to date, so other code can tell whether
// the terminal's last line was ended. The timer fields take their row from panel_state at each
// write.
LineOutput line_output;

namespace {

constexpr int VALUE_BYTES = 160;

void format_into(char (&out)[VALUE_BYTES], const char* format, va_list args) {
    // Longer text is cut at 159 characters and stays terminated, since vsnprintf counts the
    // terminator in the size.
    std::vsnprintf(out, sizeof out, format, args);
}

}  // namespace

void write_value(int row, int column, const char* format, ...) {
    char text[VALUE_BYTES];
    va_list args;
    va_start(args, format);
    format_into(text, format, args);
    va_end(args);
    write_highlighted(row, column, text);
}

void write_value_ending_at(int row, int end_column, const char* format, ...) {
    char text[VALUE_BYTES];
    va_list args;
    va_start(args, format);
    format_into(text, format, args);
    va_end(args);
    write_highlighted_ending_at(row, end_column, text);
}

void line_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up the argument list it is given, so it works on a copy and the
    // original is kept for the real formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte is the terminator, which falls on the string's own closing null.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // Empty text, or a format that failed, leaves the flag as the previous print set it.
    if (!text.empty()) line_output.open = text.back() != '\n';
}

int percent_of(int32_t part, int32_t whole) {
    if (whole == 0) return 0;
    // In 32 bits the product would overflow from about 21 MB on. The result is cut, not rounded:
    // 999 of 1000 gives 99.
    return static_cast<int>(int64_t{part} * 100 / whole);
}

void write_elapsed(int16_t mode, int32_t elapsed_tenths) {
    char text[32];
    format_elapsed(mode, elapsed_tenths, text, sizeof text);
    write_highlighted_ending_at(panel_state.panel_timer_row, 25, text);
}

// A shorter figure must not leave digits of a longer one behind it, so the
// field is blanked first (from column 68: 115200 bps has six digits) and the
// figure right-aligned in it.
void write_rate(int32_t bits_per_second) {
    write_highlighted(panel_state.panel_timer_row, 68, "      ");
    write_value_ending_at(panel_state.panel_timer_row, 73, "%5ld",
                          static_cast<long>(bits_per_second));
}

void write_remaining(int32_t seconds) {
    write_value_ending_at(panel_state.panel_timer_row, 53, "%3ld:%02ld",
                          static_cast<long>(seconds / 60), static_cast<long>(seconds % 60));
}

int32_t kilobytes_shown(int16_t mode, int32_t bytes) {
    if (mode == PROGRESS_PERIODIC) return bytes / 1024;
    // Outside periodic updates a started kilobyte counts as whole: 1025 bytes give 2 here but 1 in
    // a periodic update. Subtracting first avoids the overflow that adding 1023 could cause near
    // the top of the range.
    return bytes == 0 ? 0 : (bytes - 1) / 1024 + 1;
}

void format_elapsed(int16_t mode, int32_t elapsed_tenths, char* out, int size) {
    const long e = elapsed_tenths;
    const long s = e / 10;
    const auto length = static_cast<std::size_t>(size);
    if (mode == PROGRESS_TRANSFER_END) {
        // 754 tenths read "  1:15.4" here and "  1:15" in the other modes.
        std::snprintf(out, length, "%3ld:%02ld.%ld", s / 60, s % 60, e % 10);
    } else {
        std::snprintf(out, length, "%3ld:%02ld", s / 60, s % 60);
    }
}

}  // namespace tarnwick::display
