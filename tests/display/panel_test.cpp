/*
 * Draws the 80 by 25 panel and reads it back from the fixture's screen, cell by cell. expect_frame
 * checks what panel kinds share and takes the timer row, the one part of the frame that moves;
 * expect_block looks for five information lines from a given row, and the tests add the labels of
 * their own panel kind. Rows and columns count from 1, and a span includes both its ends. The last
 * test needs no screen and covers the cleaning and shortening of text.
 */
#include "display/panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display_fixture.h"

namespace tarnwick::display_test {
namespace {

using display::INFO_BLOCK_1;
using display::INFO_BLOCK_2;
using display::NOTICE_LINES;

// Strings and not chars, since a box character takes several bytes in UTF-8; repeat() exists
// because std::string(n, c) can only repeat a single byte.
const std::string H = "─", V = "│";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

int info_column() {
    // Centres a line by starting half its length left of column 41, so 60 characters would start
    // at 41 - 30 = 11. Both blocks are looked for at this column, which ties the second block to
    // the left edge of the first.
    return 41 - static_cast<int>(std::strlen(INFO_BLOCK_1[0])) / 2;
}

class PanelTest : public DisplayTest {
protected:
    void expect_frame(int timer_row) {
        EXPECT_EQ(span(1, 1, 1), "┌");
        EXPECT_EQ(span(1, 80, 80), "┐");
        EXPECT_EQ(span(1, 30, 53), " Tarnwick File Transfer ");
        EXPECT_EQ(span(1, 2, 29), repeat(H, 28));
        EXPECT_EQ(span(timer_row, 1, 4), "├" + repeat(H, 3));
        EXPECT_EQ(span(timer_row, 80, 80), "┤");
        EXPECT_EQ(span(timer_row, 5, 25), "Elapsed time:   00:00");
        EXPECT_EQ(span(timer_row, 31, 53), "Time remaining:   00:00");
        EXPECT_EQ(span(timer_row, 57, 77), "Throughput:       bps");
        for (int row = 2; row <= 24; ++row) {
            // The timer row has tees in place of the plain border, checked above.
            if (row == timer_row) continue;
            EXPECT_EQ(span(row, 1, 1), V) << row;
            EXPECT_EQ(span(row, 80, 80), V) << row;
        }
        EXPECT_EQ(span(25, 1, 1), "└");
        EXPECT_EQ(span(25, 80, 80), "┘");
        // The notice box stands on the bottom border, from column 15.
        EXPECT_EQ(span(24, 15, 64), "┌" + std::string(NOTICE_LINES[0]) + "┐");
        EXPECT_EQ(span(25, 15, 64), "┴" + std::string(NOTICE_LINES[1]) + "┴");
        EXPECT_EQ(span(25, 2, 14), repeat(H, 13));
        EXPECT_EQ(span(25, 65, 79), repeat(H, 15));
        EXPECT_EQ(screen.color_at(1, 30), 7);
    }

    // The information lines found from first_row on, in order.
    void expect_block(const char* const* block, int first_row) {
        for (int i = 0; i < 5; ++i) {
            const int length = static_cast<int>(std::strlen(block[i]));
            EXPECT_EQ(screen.text(first_row + i, info_column(), length), block[i]) << i;
        }
    }

    bool row_blank_inside(int row) const { return span(row, 2, 79) == std::string(78, ' '); }
};

TEST_F(PanelTest, ReceivingPanel) {
    display::panel_draw(display::PANEL_RECEIVE, 16);
    EXPECT_EQ(display::panel_state.panel_timer_row, 16);
    expect_frame(16);
    const std::pair<std::pair<int, int>, const char*> labels[] = {
        {{2, 3}, "Receiving :"},
        {{3, 3}, "Storing as:"},
        {{4, 3}, "Compression:    Total retries:"},
        {{5, 3}, "Last event    :"},
        {{6, 3}, "Present status:"},
        {{3, 65}, "in file"},
        {{4, 65}, "files received"},
        {{5, 65}, "total received"},
    };
    for (const auto& [at, text] : labels) {
        EXPECT_EQ(screen.text(at.first, at.second, static_cast<int>(std::strlen(text))), text);
    }
    // Five lines from row 18 end on row 22, which leaves rows 17 and 23 free.
    expect_block(INFO_BLOCK_1, 18);
    EXPECT_TRUE(row_blank_inside(17));
    EXPECT_TRUE(row_blank_inside(23));  // the second block waits for the closing
}

TEST_F(PanelTest, SendingPanelsByTimerRow) {
    const std::pair<int16_t, bool> cases[] = {{16, false}, {12, true}};
    for (const auto& [timer_row, both_blocks] : cases) {
        SCOPED_TRACE(timer_row);
        // The second pass draws over the first with no clearing between them, so expect_frame(12)
        // also proves that the old divider on row 16 gives way to plain border.
        display::panel_draw(display::PANEL_SEND, timer_row);
        expect_frame(timer_row);
        EXPECT_EQ(span(2, 3, 11), "Sending :");
        EXPECT_EQ(span(3, 3, 32), "Compression:    Total retries:");
        EXPECT_EQ(span(4, 3, 17), "Last event    :");
        EXPECT_EQ(span(5, 3, 17), "Present status:");
        EXPECT_EQ(span(6, 3, 17), std::string(15, ' '));
        EXPECT_EQ(span(4, 65, 74), "files sent");
        EXPECT_EQ(span(5, 65, 74), "total sent");
        expect_block(INFO_BLOCK_1, timer_row + 2);
        if (both_blocks) {
            expect_block(INFO_BLOCK_2, 19);  // rows 14 to 23
        } else {
            EXPECT_TRUE(row_blank_inside(23));
        }
    }
}

TEST_F(PanelTest, ScreenClearLeavesPositionOnRow23) {
    display::panel_draw(display::PANEL_SEND, 12);
    display::screen_clear();
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
    EXPECT_EQ(screen.cursor_row(), 23);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(RemoteText, ControlAndNonAsciiBytesReplaced) {
    char out[32];
    // One '?' replaces one byte, not one character: CR, LF, 0x7F and the two bytes of the UTF-8
    // letter give five.
    display::sanitize_remote_text("a\x1b[2Jb\r\n\x7f\xc3\xa9.txt", out, sizeof out);
    EXPECT_STREQ(out, "a?[2Jb?????.txt");
    // The size counts the closing NUL, so 5 leaves room for four characters.
    display::sanitize_remote_text("0123456789", out, 5);
    EXPECT_STREQ(out, "0123");
    char name[11];
    // The width excludes the NUL, hence the buffer of 11. A longer name keeps its end: three dots
    // and the last seven characters make ten.
    display::shown_name("a_rather_long_name.txt", name, 10);
    EXPECT_STREQ(name, "...ame.txt");
    display::shown_name("short\x07.txt", name, 10);
    EXPECT_STREQ(name, "short?.txt");
}

}  // namespace
}  // namespace tarnwick::display_test
