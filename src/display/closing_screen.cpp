// The closing sequence: the information pause, the result box and the
// information page, shown at most once, and the wait for ENTER.
#include "display/closing_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/panel.h"
#include "display/status_common.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"

namespace tarnwick::display {

namespace {

namespace console = platform::console;

// Ends a transfer on the terminal: closing_info_pause repaints the lower part of the panel,
// closing_screen_show puts a result box over it and blocks on the keyboard, and closing_line
// leaves the full screen and prints the message. The calls belong in that order, with the caller
// clearing the screen before the last one. The timer row kept in panel_state decides whether the
// pause does anything.
constexpr int64_t INFO_PAUSE_SECONDS = 2;

int length_of(const char* text) {
    return static_cast<int>(std::strlen(text));
}

// A box line: left, W - 1 times fill, right, with text put in from its
// character `at` on (the left character being character 0).
std::string box_line(int width, char left, char fill, char right, const char* text) {
    std::string line =
        std::string(1, left) + std::string(static_cast<std::size_t>(width - 1), fill) + right;
    if (text != nullptr) {
        // The 50-character CONTINUE_PROMPT in a box of width 54 starts at character 2 and ends at
        // 51, between the borders at 0 and 54. closing_box makes the width at least four more than
        // either text, so at is never below 2 there.
        const int at = (width - length_of(text)) / 2;
        line.replace(static_cast<std::size_t>(at), std::strlen(text), text);
    }
    return line;
}

void show_information_page() {
    screen_clear();
    write_frame_row(1, cp437::TOP_LEFT, cp437::HLINE, cp437::TOP_RIGHT);
    for (int row = 2; row <= 24; ++row)
        write_frame_row(row, cp437::VLINE, ' ', cp437::VLINE);
    write_frame_row(25, cp437::BOTTOM_LEFT, cp437::HLINE, cp437::BOTTOM_RIGHT);
    const int column = 41 - length_of(INFO_PAGE[0]) / 2;
    int row = 2;
    for (const char* line : INFO_PAGE) {
        if (row >= 25) break;
        write_at(row++, column, line);
    }
    write_at(25, 40 - length_of(EXIT_PROMPT) / 2, EXIT_PROMPT);
}

void wait_for_enter() {
    while (console::key_read() != console::KEY_ENTER) {
    }
}

}  // namespace

ClosingBox closing_box(const char* message) {
    ClosingBox box;
    box.width = std::max(length_of(CONTINUE_PROMPT), length_of(message)) + 4;
    // A width of 54 gives column 13; a line holds width + 1 characters, so the right border falls
    // in column 67.
    box.column = 40 - box.width / 2;
    return box;
}

void closing_info_pause() {
    const int timer_row = panel_state.panel_timer_row;
    if (timer_row <= 13) return;
    // With timer row 16 this blanks rows 17 to 23, first block included, and the second block then
    // fills rows 18 to 22. Row 24 is left alone because the notice box begins there.
    for (int row = timer_row + 1; row <= 23; ++row) {
        write_frame_row(row, cp437::VLINE, ' ', cp437::VLINE);
    }
    const int64_t began = console::calendar_seconds();
    while (console::calendar_seconds() < began + INFO_PAUSE_SECONDS) {
    }
    const int column = 40 - length_of(INFO_BLOCK_2[0]) / 2;
    int row = timer_row + 2;
    for (const char* line : INFO_BLOCK_2) {
        if (row >= 24) break;
        write_at(row++, column, line);
    }
}

void closing_screen_show(int16_t row, const char* message) {
    const ClosingBox box = closing_box(message);
    const int w = box.width;
    const int previous = text_color_select(COLOR_HIGHLIGHT);
    write_at(row, box.column,
             box_line(w, cp437::TOP_LEFT, cp437::HLINE, cp437::TOP_RIGHT, nullptr).c_str());
    write_at(row + 1, box.column, box_line(w, cp437::VLINE, ' ', cp437::VLINE, message).c_str());
    write_at(row + 2, box.column,
             box_line(w, cp437::VLINE, ' ', cp437::VLINE, CONTINUE_PROMPT).c_str());
    write_at(row + 3, box.column,
             box_line(w, cp437::BOTTOM_LEFT, cp437::HLINE, cp437::BOTTOM_RIGHT, nullptr).c_str());
    text_color_select(previous);
    const int first = console::key_read();
    // An extended key takes two reads. The second has to happen here, or wait_for_enter would take
    // the key's code for a key of its own.
    if (first == console::KEY_EXTENDED || first == console::KEY_EXTENDED_E0) {
        if (console::key_read() != 0) show_information_page();
    } else if (first == console::KEY_ENTER) {
        return;
    }
    wait_for_enter();
}

void closing_line(const char* message) {
    if (full_screen()) console::screen_end();
    // An open status line is ended first, so that the message gets a line to itself.
    line_print("%s%s\n", line_output.open ? "\n" : "", message);
}

}  // namespace tarnwick::display
