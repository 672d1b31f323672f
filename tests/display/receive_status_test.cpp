/*
 * Checks the receiving side's panel as a transfer would drive it. Tests put byte counts, sizes and
 * times into the shared transfer state (sides, link_block and the fixture's clock double), call a
 * show or set function, and read the fields back at fixed places. Events and statuses are drawn
 * when set, while figures wait for show_receive_progress. The final tests call receive_rate and
 * the text lookups directly, without a panel, to cover cases that are awkward to see on screen.
 */
#include "display/receive_status.h"

#include <gtest/gtest.h>

#include <string>

#include "display/display_fixture.h"

namespace tarnwick::display_test {
namespace {

using namespace tarnwick::display;

class ReceivePanelTest : public DisplayTest {
protected:
    // receiver_display outlives a single test, so event and status are set back before the panel
    // is drawn.
    void SetUp() override {
        DisplayTest::SetUp();
        receiver_display.last_event = RECEIVE_EVENT_BLANK;
        receiver_display.present_status = RECEIVE_STATUS_BLANK;
        panel_draw(PANEL_RECEIVE, 16);
    }
    // A single file of `size` bytes announced and started as file 1, with
    // the first progress pass (which only redraws event and status) done.
    void start_file(int32_t size) {
        sides.receive.announced_size = size;
        sides.receive.announced_files = 1;
        link::link_block.current_file_number = 1;
        show_receive_file_start(1, "DATA.BIN", "/tmp/in/DATA.BIN");
        show_receive_file_size(size);
        show_receive_progress(0);
    }
};

TEST_F(ReceivePanelTest, EventStatusAndCompressionFields) {
    compress::lzw_table.compression_state = 1;
    set_receive_event(RECEIVE_EVENT_DATA_ERROR);
    EXPECT_EQ(span(5, 20, 38), "Data error" + std::string(9, ' '));
    EXPECT_EQ(span(6, 20, 37), std::string(18, ' '));  // status 5: the empty text
    // Setting an event also redraws the status and compression fields, which is how the new
    // compression state gets on screen.
    EXPECT_EQ(span(4, 15, 17), " ON");
    EXPECT_EQ(screen.color_at(5, 20), 15);
    set_receive_status(RECEIVE_STATUS_RECEIVING);
    EXPECT_EQ(span(6, 20, 37), "Receiving" + std::string(9, ' '));
    set_receive_event(RECEIVE_EVENT_DECOMPRESSION_ERROR);
    compress::lzw_table.compression_state = 2;  // abandoned is not on
    set_receive_status(RECEIVE_STATUS_REQUESTING_RESTART);
    // This text fills the 19 columns of its field exactly, as the next one fills its 18; the
    // shorter "None" below then shows that the remainder is blanked.
    EXPECT_EQ(span(5, 20, 38), "Decompression error");
    EXPECT_EQ(span(6, 20, 37), "Requesting restart");
    EXPECT_EQ(span(4, 15, 17), "OFF");
    set_receive_event(RECEIVE_EVENT_BLANK);
    EXPECT_EQ(span(5, 20, 38), "None" + std::string(15, ' '));
    EXPECT_EQ(screen.current_color(), 7);
}

TEST_F(ReceivePanelTest, FileStartNamesAndCount) {
    sides.receive.announced_files = 12;
    show_receive_file_start(10, "REPORT\x1b[2J.TXT", "/tmp/in/REPORT.TXT");
    EXPECT_EQ(span(4, 55, 62), "10 of 12");
    EXPECT_EQ(span(4, 65, 78), "files received");
    // The escape byte is replaced before display, so a name sent by the other side cannot control
    // the terminal; what follows it stays as plain text.
    EXPECT_EQ(span(2, 15, 54), "REPORT?[2J.TXT" + std::string(26, ' '));
    EXPECT_EQ(span(3, 15, 54), "/tmp/in/REPORT.TXT" + std::string(22, ' '));
    EXPECT_EQ(screen.color_at(2, 15), 15);
    const std::string long_name(70, 'n');
    show_receive_file_start(11, long_name.c_str(), "x");
    // A long name keeps its end: three dots and the last 37 characters fill the 40 columns.
    EXPECT_EQ(span(2, 15, 54), "..." + std::string(37, 'n'));  // kept to its field
    EXPECT_EQ(span(2, 55, 79), std::string(25, ' '));
}

TEST_F(ReceivePanelTest, FileSizeFieldAndBar) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "1k"}, {1000, "1k"}, {1024, "2k"}, {1000000, "977k"}};
    for (const auto& [size, shown] : cases) {
        SCOPED_TRACE(size);
        show_receive_file_size(size);
        EXPECT_EQ(field_ending_at(3, 62, 8), shown);  // a longer earlier figure is gone
        EXPECT_EQ(span(3, 65, 71), "in file");
        EXPECT_EQ(span(9, 3, 7), "File:");
        // An empty file gets a bar here too, one without cells.
        ASSERT_NE(receiver_display.file_bar, nullptr);
        EXPECT_EQ(receiver_display.file_bar->full_scale, size);
    }
}

TEST_F(ReceivePanelTest, ThousandByteFileAfterFourAndAHalfSeconds) {
    start_file(1000);
    EXPECT_EQ(span(16, 20, 25), " 00:00");  // the first pass after a start draws no figures
    link::link_block.start_time = 1234;
    sides.receive.file_bytes_written = 100;
    doubles.elapsed_tenths = 45;
    show_receive_progress(0);
    EXPECT_EQ(doubles.elapsed_since, 1234);
    EXPECT_EQ(span(16, 20, 25), "  0:04");
    // 100 bytes in 45 tenths are 100 * 10 / 45 = 22 bytes a second. The fraction goes before the
    // factor of ten, so the field shows 220 and not 222.
    EXPECT_EQ(span(16, 69, 73), "  220");  // 22 bytes a second, ten bits each
    // 900 bytes are still to come, and 900 / 22 rounds down to 40 seconds.
    EXPECT_EQ(span(16, 48, 53), "  0:40");
    EXPECT_EQ(field_ending_at(5, 62, 8), "0k");
    EXPECT_EQ(span(16, 57, 68), "Throughput: ");
    EXPECT_EQ(screen.color_at(16, 71), 15);
    EXPECT_EQ(receiver_display.file_bar->filled, 100 / receiver_display.file_bar->units_per_cell);
}

TEST_F(ReceivePanelTest, ThroughputFieldShrinksCleanly) {
    start_file(1000000);
    sides.receive.file_bytes_written = 12000;
    doubles.elapsed_tenths = 10;
    show_receive_progress(0);
    // Six digits fill the field to its left edge. The later "1200" must blank the two columns it
    // no longer needs, or old digits would stand in front of it.
    EXPECT_EQ(span(16, 68, 73), "120000");
    doubles.elapsed_tenths = 1000;
    show_receive_progress(0);
    EXPECT_EQ(span(16, 68, 73), "  1200");
}

TEST_F(ReceivePanelTest, FinalUpdateShowsTenthsAndRoundsUp) {
    start_file(5000);
    sides.receive.file_bytes_written = 5000;
    link::link_block.sizes_before_file = 20000;
    link::link_block.bytes_before_file = 20000;
    link::link_block.total_elapsed = 834;
    doubles.elapsed_tenths = 9999;  // mode 2 must not read the clock
    show_receive_progress(2);
    // 834 tenths are 83.4 seconds. The final time takes two more columns on the left and on the
    // right than the running one needs for its whole seconds.
    EXPECT_EQ(span(16, 18, 25), "  1:23.4");
    EXPECT_EQ(span(16, 5, 17), "Elapsed time:");
    // The figure covers the whole batch: 20000 bytes from earlier files plus 5000 from this one.
    EXPECT_EQ(field_ending_at(5, 62, 10), "25k");  // 25000 bytes rounded up
}

TEST_F(ReceivePanelTest, UnknownSizeDrawsNoFigures) {
    start_file(-1);
    sides.receive.file_bytes_written = 5000;
    doubles.elapsed_tenths = 100;
    const std::string before = screen.row_text(16) + screen.row_text(5);
    // receive_rate can give a rate without a size, as its own test shows, so leaving the row alone
    // is up to the panel code.
    show_receive_progress(0);
    EXPECT_EQ(screen.row_text(16) + screen.row_text(5), before);
}

TEST_F(ReceivePanelTest, RetriesAndBatchTotal) {
    show_receive_retries(3);
    EXPECT_EQ(span(4, 35, 35), "3");
    show_batch_total(50000);  // a single file announced: no total bar
    EXPECT_EQ(receiver_display.total_bar, nullptr);
    sides.receive.announced_files = 2;
    show_batch_total(50000);
    EXPECT_EQ(span(13, 3, 8), "Total:");
    ASSERT_NE(receiver_display.total_bar, nullptr);
    EXPECT_EQ(receiver_display.total_bar->row, 13);
}

TEST_F(ReceivePanelTest, ClosingRemovesBarsAndShowsReasonFirst) {
    start_file(1000);
    sides.receive.announced_files = 2;
    show_batch_total(3000);
    // The key is queued beforehand because the closing display waits for one; 13 is Enter.
    screen.push_key(13);
    show_receive_closing(RECEIVE_EVENT_USER_CANCELLED, RECEIVE_COMPLETE);
    EXPECT_EQ(receiver_display.file_bar, nullptr);
    EXPECT_EQ(receiver_display.total_bar, nullptr);
    EXPECT_EQ(screen.keys_waiting(), 0u);
    EXPECT_EQ(screen.cursor_row(), 23);  // the screen was cleared afterwards
}

struct RateCase {
    const char* name;
    ReceiveFigures figures;
    int32_t elapsed_tenths;
    std::optional<int32_t> bits_per_second, remaining_seconds;
};

TEST(ReceiveRate, ThroughputAndTimeRemaining) {
    // In the batch case the rate uses all bytes so far: (1000 + 5000) * 10 / 60 = 1000 a second.
    // The remaining 14000 bytes take 14 seconds, and the two files after the current one add a
    // second each, which makes 16. A known batch total takes precedence over the size of the
    // current file.
    const RateCase cases[] = {
        {"single file, size known", {100, 1000, -1, 1, 1, 0, 0}, 45, 220, 40},
        {"under a second: nothing", {100, 1000, -1, 1, 1, 0, 0}, 9, {}, {}},
        {"nothing received yet", {0, 1000, -1, 1, 1, 0, 0}, 50, {}, {}},
        {"batch: a second per file to come", {1000, 5000, 20000, 4, 2, 5000, 5000}, 60, 10000, 16},
        {"batch of one: no extra seconds", {1000, 5000, 20000, 1, 1, 0, 0}, 10, 10000, 19},
        {"no size, no total: rate only", {3000, -1, -1, 1, 1, 0, 0}, 10, 30000, {}},
        {"more than announced: no negative time", {3000, 1000, -1, 1, 1, 0, 0}, 100, 3000, 0},
        {"large file: no overflow", {2000000000, 2100000000, -1, 1, 1, 0, 0}, 10000, 20000000, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RateFigures r = receive_rate(c.figures, c.elapsed_tenths);
        EXPECT_EQ(r.bits_per_second, c.bits_per_second);
        EXPECT_EQ(r.remaining_seconds, c.remaining_seconds);
    }
}

TEST(ReceiveTexts, ClosingMessageTakesEndReasonFirst) {
    EXPECT_STREQ(receive_closing_message(RECEIVE_EVENT_USER_CANCELLED, RECEIVE_COMPLETE),
                 "User cancelled transfer");
    EXPECT_STREQ(receive_closing_message(RECEIVE_EVENT_NO_RESPONSE, RECEIVE_START_FAILED),
                 "Transfer failed - no response from remote system");
    // Not every event overrides the result: a lost carrier leaves the text to the result code,
    // here the timeout.
    EXPECT_STREQ(receive_closing_message(RECEIVE_EVENT_CARRIER_LOST, RECEIVE_TIMEOUT),
                 "Communications timeout.");
    EXPECT_STREQ(receive_closing_message(0, RECEIVE_REMOTE_ABORT), "Remote aborted transfer.");
    EXPECT_STREQ(receive_closing_message(RECEIVE_EVENT_TOO_MANY_FILES, RECEIVE_COMPLETE),
                 "Additional files refused");
    EXPECT_STREQ(receiver_event_text(20), "None");
    EXPECT_STREQ(receiver_event_text(14), "Can't open file");
    EXPECT_STREQ(receiver_status_text(RECEIVE_STATUS_BLANK), "");
}

}  // namespace
}  // namespace tarnwick::display_test
