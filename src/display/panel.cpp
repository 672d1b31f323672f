// The status panel's frame, labels, timer row, information lines and notice
// box, and the colour and writing helpers the status routines share.
#include "display/panel.h"

#include <cstring>
#include <string>

#include "link/protocol_items.h"
#include "platform/console/screen.h"

namespace tarnwick::display {

// Paints the static panel and supplies the writing helpers that the status and closing routines
// build on. panel_draw works from the outside in: frame rows, timer row and labels first, then the
// information lines and the notice box on top of them. It also records the timer row in
// panel_state, which closing_info_pause reads later. Everything goes to the screen through
// write_at, in screen coordinates counted from 1, and the last two functions make foreign text fit
// for display.
PanelState panel_state;

namespace {

namespace console = platform::console;

constexpr const char* TITLE = " Tarnwick File Transfer ";
constexpr int NOTICE_LENGTH = 48;

struct Label {
    int row;
    int column;
    const char* text;
};

// The status routines write their values at fixed columns beside these labels, so the two must
// move together. "Compression:" ends at column 14 and leaves columns 15 to 18 for ON or OFF;
// counts end at column 62, short of the labels at 65.
constexpr Label receive_labels[] = {
    {2, 3, "Receiving :"},     {3, 3, "Storing as:"},     {4, 3, "Compression:    Total retries:"},
    {5, 3, "Last event    :"}, {6, 3, "Present status:"}, {3, 65, "in file"},
    {4, 65, "files received"}, {5, 65, "total received"},
};

constexpr Label send_labels[] = {
    {2, 3, "Sending :"},       {3, 3, "Compression:    Total retries:"},
    {4, 3, "Last event    :"}, {5, 3, "Present status:"},
    {3, 65, "in file"},        {4, 65, "files sent"},
    {5, 65, "total sent"},
};

int length_of(const char* text) {
    return static_cast<int>(std::strlen(text));
}

void draw_labels(char kind) {
    if (kind == PANEL_RECEIVE) {
        for (const auto& label : receive_labels)
            write_at(label.row, label.column, label.text);
    } else {
        for (const auto& label : send_labels)
            write_at(label.row, label.column, label.text);
    }
}

// Writes a block of lines from first_row on, while the row is below
// row_limit; returns the row after the last line written.
int write_block(const char* const* lines, int count, int first_row, int row_limit, int column) {
    int row = first_row;
    for (int i = 0; i < count && row < row_limit; ++i, ++row)
        write_at(row, column, lines[i]);
    return row;
}

void draw_information(int timer_row) {
    const int column = 41 - length_of(INFO_BLOCK_1[0]) / 2;
    const int next = write_block(INFO_BLOCK_1, 5, timer_row + 2, 25, column);
    // Timer row 12 puts the first block on rows 14 to 18 and the second on 19 to 23. With timer
    // row 16 the first ends at row 22, and the second waits for closing_info_pause.
    if (timer_row <= 13) write_block(INFO_BLOCK_2, 5, next, 25, column);
}

void draw_notice() {
    // The column comes from the constant, not from the text: 39 - 24 = 15. A notice of another
    // length needs the constant changed too.
    const int column = 39 - NOTICE_LENGTH / 2;
    const std::string top = std::string(1, cp437::TOP_LEFT) + NOTICE_LINES[0] + cp437::TOP_RIGHT;
    const std::string bottom =
        std::string(1, cp437::JOIN_BOTTOM) + NOTICE_LINES[1] + cp437::JOIN_BOTTOM;
    write_at(24, column, top.c_str());
    write_at(25, column, bottom.c_str());
}

}  // namespace

void write_at(int row, int column, const char* text) {
    console::screen_goto(row, column);
    console::screen_write(text);
}

void write_ending_at(int row, int end_column, const char* text) {
    write_at(row, end_column + 1 - length_of(text), text);
}

void write_highlighted(int row, int column, const char* text) {
    const int previous = text_color_select(COLOR_HIGHLIGHT);
    write_at(row, column, text);
    text_color_select(previous);
}

void write_highlighted_ending_at(int row, int end_column, const char* text) {
    write_highlighted(row, end_column + 1 - length_of(text), text);
}

void write_frame_row(int row, char left, char fill, char right) {
    // The row is 80 characters wide and overwrites whatever stood there, so text inside the frame
    // has to be written afterwards.
    const std::string line = std::string(1, left) + std::string(78, fill) + right;
    write_at(row, 1, line.c_str());
}

int text_color_select(int color) {
    const int previous = console::screen_get_color();
    int next = color;
    // COLOR_HIGHLIGHT is a request and is never set as a colour itself: 7 becomes 15, while 8 and
    // above go up by 16. Callers must hand the returned colour back, since a second highlight
    // would start from the first.
    if (color == COLOR_HIGHLIGHT) next = previous < 8 ? previous + 8 : previous + 16;
    console::screen_set_color(next);
    return previous;
}

void screen_clear() {
    console::screen_clear_all();
    console::screen_goto(23, 1);
}

void panel_draw(char kind, int16_t timer_row) {
    panel_state.panel_timer_row = timer_row;
    console::screen_set_window(1, 1, console::SCREEN_ROWS, console::SCREEN_COLUMNS);
    // Frame rows run to column 80; with wrapping on, the last character of row 25 could scroll the
    // panel.
    console::screen_set_wrap(false);
    screen_clear();
    write_frame_row(1, cp437::TOP_LEFT, cp437::HLINE, cp437::TOP_RIGHT);
    write_at(1, 42 - length_of(TITLE) / 2, TITLE);
    for (int row = 2; row < timer_row; ++row)
        write_frame_row(row, cp437::VLINE, ' ', cp437::VLINE);
    write_frame_row(timer_row, cp437::JOIN_LEFT, cp437::HLINE, cp437::JOIN_RIGHT);
    write_at(timer_row, 5, "Elapsed time:   00:00");
    write_at(timer_row, 31, "Time remaining:   00:00");
    write_at(timer_row, 57, "Throughput:       bps");
    draw_labels(kind);
    for (int row = timer_row + 1; row <= 24; ++row) {
        write_frame_row(row, cp437::VLINE, ' ', cp437::VLINE);
    }
    write_frame_row(25, cp437::BOTTOM_LEFT, cp437::HLINE, cp437::BOTTOM_RIGHT);
    draw_information(timer_row);
    draw_notice();
}

void sanitize_remote_text(const char* text, char* out, int size) {
    if (size <= 0) return;
    int i = 0;
    for (; text != nullptr && text[i] != '\0' && i < size - 1; ++i) {
        // Through unsigned char, bytes from 0x80 up reach the test as positive values.
        const auto byte = static_cast<unsigned char>(text[i]);
        out[i] = link::is_printable(byte) ? static_cast<char>(byte) : '?';
    }
    out[i] = '\0';
}

void shown_name(const char* text, char* out, int field) {
    const int length = text != nullptr ? length_of(text) : 0;
    if (length <= field) {
        sanitize_remote_text(text, out, field + 1);
        return;
    }
    out[0] = out[1] = out[2] = '.';
    // For field 40 and a 50-character name, copying starts at offset 13: three dots, 37 characters
    // and the terminator fill 41 bytes. A field below 3 would not hold the dots.
    sanitize_remote_text(text + length - (field - 3), out + 3, field - 2);
}

}  // namespace tarnwick::display
