/*
 * Checks the sender's panel cell by cell on the test screen, then the rate arithmetic and the
 * message texts without a screen. A panel test sets figures in sides, link_block and doubles,
 * calls a display routine that gets them through the installed status source, and reads fixed rows
 * and columns back. The panel has to be opened first and a file started next, because status and
 * event stay blank until then. The rate tests pass their figures straight to send_rate and need no
 * fixture.
 */
#include "display/send_status.h"

#include <gtest/gtest.h>

#include <string>

#include "display/display_fixture.h"

namespace tarnwick::display_test {
namespace {

using namespace tarnwick::display;

class SendPanelTest : public DisplayTest {
protected:
    // Gives the count and total both to the status source and as arguments, so that later updates
    // work from the same figures as the opening.
    void open_panel(uint16_t file_count, int32_t total_bytes) {
        sides.send.file_count = static_cast<int16_t>(file_count);
        sides.send.total_bytes = total_bytes;
        sender_first_display(static_cast<int16_t>(file_count), total_bytes);
    }
    void start_file(int16_t number, const char* path, int32_t size) {
        // Number and byte count are set before the call, so the source does not hand over the
        // previous file's figures.
        link::link_block.current_file_number = number;
        sides.send.file_bytes_read = 0;
        show_file_start(number, path, size);
    }
};

TEST_F(SendPanelTest, PanelKindFollowsFileCountAndTotal) {
    struct Case {
        uint16_t files;
        int32_t total;
        int16_t timer_row;
        bool total_bar;
    };
    const Case cases[] = {{1, 5000, 12, false}, {3, 0, 12, false}, {3, 5000, 16, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // Resets the records between cases. The screen is a fixture member, built once for the
        // whole test.
        SetUp();
        open_panel(c.files, c.total);
        EXPECT_EQ(panel_state.panel_timer_row, c.timer_row);
        EXPECT_EQ(span(c.timer_row, 5, 25), "Elapsed time:   00:00");
        EXPECT_EQ(sender_display.total_bar != nullptr, c.total_bar);
        EXPECT_EQ(span(13, 3, 8) == "Total:", c.total_bar);
        EXPECT_EQ(span(3, 15, 17), "OFF");
        EXPECT_EQ(span(3, 35, 36), "0 ") << "no retries yet is a count too";
    }
}

TEST_F(SendPanelTest, NothingShownBeforeTheFirstFile) {
    open_panel(1, 100);
    set_status(SEND_STATUS_WAITING_START);
    set_event(SEND_EVENT_START_REQUEST);
    EXPECT_EQ(span(4, 20, 39), std::string(20, ' '));
    EXPECT_EQ(span(5, 20, 42), std::string(23, ' '));
    start_file(1, "a.txt", 100);
    // The start request given before the file is not kept: the event field begins at None.
    EXPECT_EQ(span(4, 20, 39), "None" + std::string(16, ' '));
    EXPECT_EQ(span(5, 20, 42), "Waiting for start req. ");
    set_status(SEND_STATUS_WAITING_ACK);
    EXPECT_EQ(span(5, 20, 42), "Waiting for acknowledge");
    EXPECT_EQ(screen.color_at(5, 42), 15);
}

// The size field shows whole k plus one: 3000 gives 2 + 1, 0 gives 1 and 1024 gives 2. An empty
// file gets no bar.
TEST_F(SendPanelTest, FileStartFields) {
    open_panel(2, 3000);
    compress::lzw_table.compression_state = 1;
    start_file(2, "/data/report.txt", 3000);
    EXPECT_EQ(span(2, 13, 52), "/data/report.txt" + std::string(24, ' '));
    EXPECT_EQ(span(4, 57, 62), "2 of 2");
    EXPECT_EQ(field_ending_at(3, 62, 10), "3k");
    EXPECT_EQ(span(3, 15, 17), " ON");
    EXPECT_EQ(span(9, 3, 7), "File:");
    ASSERT_NE(sender_display.file_bar, nullptr);
    start_file(3, "empty.dat", 0);
    EXPECT_EQ(field_ending_at(3, 62, 10), "1k");
    EXPECT_EQ(sender_display.file_bar, nullptr);
    EXPECT_EQ(span(9, 10, 69), std::string(60, ' '));  // the old bar is gone
    start_file(4, "kilo.dat", 1024);
    EXPECT_EQ(field_ending_at(3, 62, 10), "2k");
}

TEST_F(SendPanelTest, ThroughputAt96BytesASecond) {
    open_panel(1, 10000);
    start_file(1, "a.bin", 10000);
    // A mark, not a real time: the clock double records the start it is asked from, which shows
    // that the timer counts from start_time.
    link::link_block.start_time = 77;
    sides.send.file_bytes_read = 960;
    doubles.elapsed_tenths = 100;
    show_progress(0);
    EXPECT_EQ(doubles.elapsed_since, 77);
    EXPECT_EQ(span(12, 68, 73), "   960");
    // (10000 - 960) / 96 = 94 seconds, the current file being the last.
    EXPECT_EQ(span(12, 48, 53), "  1:34");
    EXPECT_EQ(span(12, 20, 25), "  0:10");
    EXPECT_EQ(field_ending_at(5, 62, 10), "0k");
    EXPECT_EQ(sender_display.file_bar->filled, 960 / sender_display.file_bar->units_per_cell);
}

// Mode 2 takes its time from total_elapsed, 653 tenths being 1:05.3; the clock is set to 1 so that
// a mix-up would show. 2049 bytes is one over 2k, hence 3k at the end.
TEST_F(SendPanelTest, FinalUpdateShowsTenthsAndRoundsUp) {
    open_panel(1, 2049);
    start_file(1, "a.bin", 2049);
    sides.send.file_bytes_read = 2049;
    link::link_block.total_elapsed = 653;
    doubles.elapsed_tenths = 1;
    show_progress(2);
    EXPECT_EQ(span(12, 18, 25), "  1:05.3");
    EXPECT_EQ(field_ending_at(5, 62, 10), "3k");
    show_progress(0);
    EXPECT_EQ(field_ending_at(5, 62, 10), "2k");  // rounded down while data flow
}

TEST_F(SendPanelTest, RetriesField) {
    open_panel(1, 100);
    show_retries(1);
    show_retries(2);
    EXPECT_EQ(span(3, 35, 36), "2 ");
    EXPECT_EQ(screen.color_at(3, 35), 15);
}

TEST_F(SendPanelTest, LastDisplayRemovesBarsAndWaitsForEnter) {
    open_panel(3, 5000);
    start_file(1, "a.bin", 1000);
    // ESC must be read and passed over, and Enter must end the wait, leaving no key unread and
    // asking for none beyond the two.
    screen.push_keys({27, 13});
    sender_last_display(TRANSFER_OK);
    EXPECT_EQ(sender_display.file_bar, nullptr);
    EXPECT_EQ(sender_display.total_bar, nullptr);
    EXPECT_EQ(screen.keys_waiting(), 0u);
    EXPECT_EQ(screen.reads_past_end(), 0);
    EXPECT_EQ(screen.row_text(9), std::string(80, ' '));
}

// One call of send_rate and its result; an empty optional means the figure is not known. The
// figures are filled by position, so the cases depend on the member order of SendFigures.
struct RateCase {
    const char* name;
    SendFigures figures;
    int16_t mode;
    int32_t elapsed_tenths;
    std::optional<int32_t> bits_per_second, remaining_seconds;
};

TEST(SendRate, ThroughputAndTimeRemaining) {
    // In the case with five files, 9000 + 1000 bytes in 10 seconds is 1000 a second; the 40000
    // left take 40 seconds, plus one for each of the 3 files to come, 43. With mode 1, 96 bytes in
    // 5 tenths is 192 a second, and 9904 / 192 gives 51.
    const RateCase cases[] = {
        {"96 bytes a second", {1, 10000, 960, 1, 0, 0, false}, 0, 100, 960, 94},
        {"two seconds or less while data flow", {1, 10000, 960, 1, 0, 0, false}, 0, 29, {}, {}},
        {"end of a file counts from the first tenth",
         {1, 10000, 96, 1, 0, 0, false},
         1,
         5,
         1920,
         51},
        {"a second per file after the current",
         {5, 50000, 1000, 2, 9000, 9000, false},
         0,
         100,
         10000,
         43},
        {"nothing read", {1, 100, 0, 1, 0, 0, false}, 0, 100, {}, {}},
        {"no elapsed time at the end", {1, 100, 100, 1, 0, 0, false}, 2, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RateFigures r = send_rate(c.figures, c.mode, c.elapsed_tenths);
        EXPECT_EQ(r.bits_per_second, c.bits_per_second);
        EXPECT_EQ(r.remaining_seconds, c.remaining_seconds);
    }
}

// Codes 19 and 42 share the general text, so a number without its own message still yields a
// string.
TEST(SendTexts, ResultMessages) {
    EXPECT_STREQ(transfer_result_message(0), "Transfer Successful.");
    EXPECT_STREQ(transfer_result_message(5), "Remote system stopped responding.");
    EXPECT_STREQ(transfer_result_message(18), "Sender failed to cancel transfer.");
    EXPECT_STREQ(transfer_result_message(19), "Error in transfer");
    EXPECT_STREQ(transfer_result_message(42), "Error in transfer");
    EXPECT_STREQ(sender_event_text(SEND_EVENT_PIPELINE_FULL), "Pipeline is full");
    EXPECT_STREQ(sender_status_text(SEND_STATUS_WAITING_RESUME), "Waiting for resume req.");
}

}  // namespace
}  // namespace tarnwick::display_test
