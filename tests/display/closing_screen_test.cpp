/*
 * Checks the closing box, the information page and the timed pause by reading cells back from the
 * emulated screen. Keys are queued before closing_screen_show is called, because it reads them
 * until ENTER (13) and returns only then. What it drew stays on the grid afterwards, so the tests
 * inspect it after the call, and the number of keys left tells how far it read. The pause takes no
 * keys: it is driven by a calendar that the test sets, and the count of calendar reads shows
 * whether it waited.
 */
#include "display/closing_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/display_fixture.h"

namespace tarnwick::display_test {
namespace {

using namespace tarnwick::display;

// Takes a string, not a char, because a frame character is several bytes long in UTF-8; n
// therefore counts screen cells, not bytes.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class ClosingTest : public DisplayTest {
protected:
    bool info_page_shown() const {
        const int length = static_cast<int>(std::strlen(INFO_PAGE[0]));
        return screen.text(2, 41 - length / 2, length) == INFO_PAGE[0];
    }
};

TEST_F(ClosingTest, BoxForShortMessage) {
    panel_draw(PANEL_SEND, 12);
    screen.push_key(13);
    closing_screen_show(8, "Transfer Successful.");
    const ClosingBox box = closing_box("Transfer Successful.");
    // Width is four more than the longer of message and prompt, here the 50-character prompt, and
    // one less than the cells covered: columns 13 to 67 are 55 cells. Column is 40 less half the
    // width, 40 - 27 = 13.
    EXPECT_EQ(box.width, 54);
    EXPECT_EQ(box.column, 13);
    EXPECT_EQ(span(8, 13, 67), "┌" + repeat("─", 53) + "┐");
    EXPECT_EQ(span(9, 13, 67),
              "│" + std::string(16, ' ') + "Transfer Successful." + std::string(17, ' ') + "│");
    EXPECT_EQ(span(9, 30, 49), "Transfer Successful.");
    EXPECT_EQ(span(10, 13, 67), "│ " + std::string(CONTINUE_PROMPT) + "  │");
    EXPECT_EQ(span(11, 13, 67), "└" + repeat("─", 53) + "┘");
    EXPECT_EQ(screen.color_at(8, 13), 15);
    EXPECT_EQ(screen.color_at(10, 40), 15);
    EXPECT_EQ(span(8, 1, 12), "│" + std::string(11, ' '));  // the panel beside the box is untouched
    EXPECT_EQ(screen.current_color(), 7);
    EXPECT_EQ(screen.keys_waiting(), 0u);
}

TEST_F(ClosingTest, BoxForSixtyCharacterMessage) {
    const std::string message(60, 'm');
    screen.push_key(13);
    closing_screen_show(8, message.c_str());
    EXPECT_EQ(closing_box(message.c_str()).width, 64);
    EXPECT_EQ(span(8, 8, 8), "┌");
    EXPECT_EQ(span(8, 72, 72), "┐");
    EXPECT_EQ(span(9, 8, 72), "│ " + message + "  │");
}

struct KeyCase {
    const char* name;
    std::vector<int> keys;
    bool info_page;
    std::size_t keys_left;
};

TEST_F(ClosingTest, KeysLeadingToTheEnd) {
    const KeyCase cases[] = {
        {"ENTER ends at once", {13, 27}, false, 1},
        {"F1 shows the page, then ENTER", {0, 59, 13}, true, 0},
        {"a cursor key shows the page too", {224, 72, 13}, true, 0},
        {"a second F1 does nothing more", {0, 59, 0, 59, 13, 0}, true, 1},
        {"Esc changes nothing; ENTER is still needed", {27, 65, 13}, false, 0},
        {"an extended key with a zero second code shows no page", {0, 0, 13}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one screen, so the panel has to cover the page an earlier case left, or
        // the fifth case would still find it.
        panel_draw(PANEL_RECEIVE, 16);
        for (int key : c.keys)
            screen.push_key(key);
        closing_screen_show(8, "Transfer Complete.");
        EXPECT_EQ(info_page_shown(), c.info_page);
        EXPECT_EQ(screen.keys_waiting(), c.keys_left);
        EXPECT_EQ(screen.reads_past_end(), 0);
        // Keys left over, such as the 27 of the first case, would otherwise be read ahead of the
        // next case's keys.
        while (screen.keys_waiting() > 0)
            platform::console::key_read();
    }
}

TEST_F(ClosingTest, InformationPageLayout) {
    screen.push_keys({0, 59, 13});
    closing_screen_show(8, "Transfer Complete.");
    EXPECT_EQ(span(1, 1, 2), "┌─");
    EXPECT_EQ(span(24, 80, 80), "│");
    const int length = static_cast<int>(std::strlen(EXIT_PROMPT));
    EXPECT_EQ(length, 37);
    EXPECT_EQ(span(25, 1, 21), "└" + repeat("─", 20));
    EXPECT_EQ(span(25, 22, 58), EXIT_PROMPT);
    EXPECT_EQ(span(25, 59, 80), repeat("─", 21) + "┘");
    for (int i = 0; i < 22; ++i) {
        const int line = static_cast<int>(std::strlen(INFO_PAGE[i]));
        // Each line starts at the column worked out from the first line's length, not its own, so
        // the page is centred as one block with an even left edge.
        EXPECT_EQ(screen.text(2 + i, 41 - static_cast<int>(std::strlen(INFO_PAGE[0])) / 2, line),
                  INFO_PAGE[i]);
        EXPECT_EQ(span(2 + i, 79, 80), " │") << "line " << i << " reaches the frame";
    }
}

TEST_F(ClosingTest, PauseShowsSecondBlockOnTheTallPanel) {
    panel_draw(PANEL_RECEIVE, 16);
    screen.set_calendar(1000, 1);
    // Gives row 17 something to lose, so that the blank row checked below proves it was cleared.
    write_at(17, 5, "stale value");
    closing_info_pause();
    EXPECT_GE(screen.calendar_reads(), 3);  // 1000, 1001, 1002: two seconds later
    EXPECT_EQ(span(17, 2, 79), std::string(78, ' '));
    const int column = 40 - static_cast<int>(std::strlen(INFO_BLOCK_2[0])) / 2;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(screen.text(18 + i, column, static_cast<int>(std::strlen(INFO_BLOCK_2[i]))),
                  INFO_BLOCK_2[i]);
    }
    EXPECT_EQ(span(24, 15, 15), "┌");  // the notice box stays
}

TEST_F(ClosingTest, PauseDoesNothingOnTheShortPanel) {
    panel_draw(PANEL_SEND, 12);
    const std::string before = screen.row_text(20);
    closing_info_pause();
    // No calendar read means that the pause returned without waiting at all.
    EXPECT_EQ(screen.calendar_reads(), 0);
    EXPECT_EQ(screen.row_text(20), before);
}

}  // namespace
}  // namespace tarnwick::display_test
