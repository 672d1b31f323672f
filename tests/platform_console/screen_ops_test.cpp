/*
 * Drives the window, colour, cursor, keyboard and calendar calls and reads the outcome back
 * through a TestConsole, so no real terminal is needed. The drawing tests set a window first,
 * since screen_goto and the wrapping of screen_write work relative to it, while the console's own
 * accessors take screen coordinates counted from 1. The last test checks the code page 437 tables
 * by themselves.
 */
#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/keyboard.h"
#include "support/test_console.h"
#include "support/test_machine.h"

namespace platform::console {
namespace {

class ScreenOpsTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the machine is there for the
    // console's whole life.
    pc::TestMachine machine;
    TestConsole screen;
};

TEST_F(ScreenOpsTest, WrapOffCutsAtTheRightEdge) {
    screen_set_window(1, 1, 25, 80);
    screen_set_wrap(false);
    screen_goto(3, 75);
    // Columns 75 to 80 take six of the ten characters. The cursor still counts all ten: 75 + 10 =
    // 85.
    screen_write("abcdefghij");
    EXPECT_EQ(screen.text(3, 75, 6), "abcdef");
    EXPECT_EQ(screen.text(4, 1, 4), "    ");
    EXPECT_EQ(screen.cursor_column(), 85);
}

TEST_F(ScreenOpsTest, WrapOnGoesOnInTheNextRowOfTheWindow) {
    screen_set_window(2, 11, 5, 20);
    screen_set_wrap(true);
    // Window position (1, 8) is screen row 2, column 11 + 8 - 1 = 18. The window ends at column
    // 20, so three characters fit before the wrap.
    screen_goto(1, 8);
    screen_write("12345");
    EXPECT_EQ(screen.text(2, 18, 3), "123");
    EXPECT_EQ(screen.text(3, 11, 2), "45");
    screen_goto(4, 10);
    screen_write("xyz");  // past the window's last row: nothing
    EXPECT_EQ(screen.text(5, 20, 1), "x");
    EXPECT_EQ(screen.text(6, 11, 2), "  ");
}

TEST_F(ScreenOpsTest, ColourIsStoredPerCellAndClearUsesIt) {
    screen_set_window(1, 1, 25, 80);
    screen_set_color(14);
    screen_goto(1, 1);
    screen_write("\xDA\xC4\xBF");
    // Each frame character takes three bytes in UTF-8, so nine bytes cover three cells.
    EXPECT_EQ(screen.row_text(1).substr(0, 9), "┌─┐");
    EXPECT_EQ(screen.byte_at(1, 2), 0xC4);
    EXPECT_EQ(screen.color_at(1, 3), 14);
    EXPECT_EQ(screen_get_color(), 14);
    screen_set_color(7 + 16);
    screen_clear_all();
    EXPECT_EQ(screen.byte_at(1, 1), ' ');
    EXPECT_EQ(screen.color_at(25, 80), 23);
    EXPECT_EQ(screen.cursor_row(), 1);
}

TEST_F(ScreenOpsTest, KeyQueueAndCalendar) {
    EXPECT_FALSE(key_ready());
    screen.push_keys({0, 59});
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(key_read(), 0);
    EXPECT_EQ(key_read(), 59);
    EXPECT_EQ(key_read(), 13);  // an empty queue never blocks a test
    EXPECT_EQ(screen.reads_past_end(), 1);
    screen.set_calendar(50, 3);
    EXPECT_EQ(calendar_seconds(), 50);
    EXPECT_EQ(calendar_seconds(), 53);
}

TEST(Cp437, FrameAndShadeCharactersAsUnicode) {
    const std::pair<uint8_t, char32_t> cases[] = {
        {0xC4, 0x2500}, {0xB3, 0x2502}, {0xDA, 0x250C}, {0xBF, 0x2510}, {0xC0, 0x2514},
        {0xD9, 0x2518}, {0xC3, 0x251C}, {0xB4, 0x2524}, {0xC1, 0x2534}, {0xB1, 0x2592},
        {0xDD, 0x258C}, {0xDB, 0x2588}, {'A', 'A'},     {0x00, ' '}};
    for (const auto& [byte, code] : cases)
        EXPECT_EQ(cp437_to_unicode(byte), code) << int{byte};
    EXPECT_EQ(cp437_to_utf8(0xC4), "─");
}

}  // namespace
}  // namespace platform::console
