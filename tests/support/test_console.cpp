// The in-memory console: TestConsole installs a grid in the console state;
// every screen and keyboard operation works on it while it exists.
#include "support/test_console.h"

#include "platform/console/console_state.h"

namespace platform::console {

namespace {

// Valid only while a TestConsole exists, since it dereferences the installed pointer without a
// check.
TestGrid& grid() {
    return *console_state.test;
}

// Positions are 1-based and the arrays 0-based, so callers subtract 1 after this test: cell (25,
// 80) is bytes[24][79].
bool in_grid(int row, int column) {
    return row >= 1 && row <= 25 && column >= 1 && column <= 80;
}

}  // namespace

TestConsole::TestConsole() {
    // The grid must be installed before the fills below, which reach it through grid().
    console_state.test = std::make_unique<TestGrid>();
    for (auto& row : grid().bytes)
        row.fill(' ');
    for (auto& row : grid().colors)
        row.fill(7);
    // The window, cursor and colour live in the shared console state rather than in the grid, so
    // they are set here for each new console.
    console_state.window_top = console_state.window_left = 1;
    console_state.window_bottom = 25;
    console_state.window_right = 80;
    console_state.wrap = true;
    console_state.row = console_state.column = 1;
    console_state.color = 7;
    console_state.signal_count = 0;
    console_state.signal_escs_given = 0;
}

// Only the grid is dropped; cursor, window and colour keep their last values in the console state.
TestConsole::~TestConsole() {
    console_state.test.reset();
}

// A cell outside the grid gives 0, which differs from the space of a blank cell.
uint8_t TestConsole::byte_at(int row, int column) const {
    return in_grid(row, column) ? grid().bytes[row - 1][column - 1] : 0;
}

int TestConsole::color_at(int row, int column) const {
    return in_grid(row, column) ? grid().colors[row - 1][column - 1] : -1;
}

// Cells outside the grid are skipped, not padded: text(1, 78, 5) converts only columns 78 to 80. A
// cell can become several UTF-8 bytes, so the string's size is no cell count.
std::string TestConsole::text(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length; ++c) {
        if (in_grid(row, c)) out += cp437_to_utf8(grid().bytes[row - 1][c - 1]);
    }
    return out;
}

std::string TestConsole::row_text(int row) const {
    return text(row, 1, 80);
}

int TestConsole::cursor_row() const {
    return console_state.row;
}
int TestConsole::cursor_column() const {
    return console_state.column;
}
int TestConsole::current_color() const {
    return console_state.color;
}

void TestConsole::push_key(int code) {
    grid().keys.push_back(code);
}

void TestConsole::push_keys(std::initializer_list<int> codes) {
    for (int code : codes)
        push_key(code);
}

std::size_t TestConsole::keys_waiting() const {
    return grid().keys.size();
}
int TestConsole::reads_past_end() const {
    return grid().reads_past_end;
}

void TestConsole::set_line_columns(int columns) {
    grid().line_columns = columns;
}

void TestConsole::set_calendar(int64_t seconds, int64_t step_seconds) {
    grid().calendar = seconds;
    grid().calendar_step = step_seconds;
}

int64_t TestConsole::calendar_reads() const {
    return grid().calendar_reads;
}

}  // namespace platform::console
