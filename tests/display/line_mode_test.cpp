// Line mode: the exact text both sides print on standard output.
#include <gtest/gtest.h>

#include <string>

#include "display/display_fixture.h"
#include "platform/console/screen.h"

namespace tarnwick::display_test {
namespace {

using namespace tarnwick::display;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Starts each test with the panel off and standard output captured, so that a test reads what the
// display routines print as one string. GoogleTest allows one stdout capture at a time.
class LineModeTest : public DisplayTest {
protected:
    void SetUp() override {
        // The base SetUp resets the settings, so line_mode() has to follow it or DISPLAY would go
        // back to its default.
        DisplayTest::SetUp();
        line_mode();
        CaptureStdout();
    }
    // Ends the capture as well as returning its text, so a test that wants more output after this
    // call has to start a new capture first.
    std::string printed() { return GetCapturedStdout(); }
};

// The throughput and time-left fields while they are not known yet.
const std::string NO_RATE(23, ' ');

TEST_F(LineModeTest, SingleFileDestinationIsSaidOnItsOwnLine) {
    show_single_file_destination("incomming");
    EXPECT_EQ(printed(), "No directory incomming: receiving one file, saved as incomming\n");
}

// Follows a batch of two files, the second of unknown size. A known size gives the percentage
// form, with the byte count padded to the size's digits: 1000 of 2000 is 50%, and 0 is printed
// four wide. The elapsed time stays 0, so each status line ends in the blank rate field.
TEST_F(LineModeTest, ReceiveSequence) {
    auto& r = sides.receive;
    auto& l = link::link_block;
    set_receive_status(RECEIVE_STATUS_REQUESTING_START);
    set_receive_status(RECEIVE_STATUS_RECEIVING);
    show_files_announced(2);
    show_batch_total(3000);
    r.announced_files = 2;
    // ESC and BEL in the name must come out as ?, since printed raw they would act on the
    // terminal. The ] and the . end the hex escapes, as neither is a hex digit.
    show_receive_file_start(1, "A\x1b]0;x\x07.TXT", "/in/A.TXT");
    show_receive_file_size(2000);
    // Compression and retries have no place in line mode: this call and the next add nothing to
    // the expected text.
    show_receive_compression(true);
    show_receive_retries(4);
    r.announced_size = 2000;
    l.current_file_number = 1;
    show_receive_progress(0);
    r.file_bytes_written = 1000;
    show_receive_progress(0);
    r.file_bytes_written = 2000;
    show_receive_progress(1);
    set_receive_status(RECEIVE_STATUS_COMPLETED);
    // From here the size is unknown (-1), so the line counts k instead of a percentage. While data
    // flow k is rounded down, 1500 / 1024 giving 1k; the last call, with mode 1, rounds up, 2047
    // giving 2k.
    r.announced_size = -1;
    r.file_bytes_written = 0;
    l.current_file_number = 2;
    show_receive_progress(0);
    r.file_bytes_written = 1500;
    show_receive_progress(0);
    r.file_bytes_written = 2047;
    show_receive_progress(1);
    show_files_announced(1);
    EXPECT_EQ(
        printed(),
        "Requesting start\n"
        "    0k bytes in., Last_event:[None               ] Status:[Receiving         ] 0 bytes" +
            NO_RATE + "\r" +
            "2 files will be transferred\n"
            "Files total 3000 bytes\n"
            "\n\nReceiving file 1 of 2: A?]0;x?.TXT\n"
            "  Saving as /in/A.TXT\n"
            "  File contains 2000 bytes\n"
            "  0% Received, Last event:[None               ] Status:[Receiving         ]    0 "
            "bytes" +
            NO_RATE + "\r" +
            " 50% Received, Last event:[None               ] Status:[Receiving         ] 1000 "
            "bytes" +
            NO_RATE + "\r" +
            "100% Received, Last event:[None               ] Status:[Receiving         ] 2000 "
            "bytes" +
            NO_RATE + "\r" +
            "100% Received, Last event:[None               ] Status:[Completed         ] 2000 "
            "bytes" +
            NO_RATE + "\r" +
            "    0k bytes in., Last_event:[None               ] Status:[Completed         ] 0 "
            "bytes" +
            NO_RATE + "\r" +
            "    1k bytes in., Last_event:[None               ] Status:[Completed         ] 1500 "
            "bytes" +
            NO_RATE + "\r" +
            "    2k bytes in., Last_event:[None               ] Status:[Completed         ] 2047 "
            "bytes" +
            NO_RATE + "\r");
}

// A start that never got an answer has printed no status line: the closing
// message follows the last line without an empty one.
TEST_F(LineModeTest, ReceiveClosingMessageAfterAnEndedLine) {
    set_receive_status(RECEIVE_STATUS_REQUESTING_START);
    show_receive_closing(RECEIVE_EVENT_NO_RESPONSE, RECEIVE_START_FAILED);
    EXPECT_EQ(printed(), "Requesting start\nTransfer failed - no response from remote system\n");
}

// With one file announced the heading drops its count. No status was set, so the line printed by
// the event shows that field as blanks, at its full width.
TEST_F(LineModeTest, ReceiveSingleFileHasNoCount) {
    sides.receive.announced_files = 1;
    show_receive_file_start(1, "ONE.DAT", "ONE.DAT");
    set_receive_event(RECEIVE_EVENT_SENDER_STOPPED);
    EXPECT_EQ(
        printed(),
        "\n\nReceiving ONE.DAT\n  Saving as ONE.DAT\n"
        "    0k bytes in., Last_event:[Sender stopped     ] Status:[                  ] 0 bytes" +
            NO_RATE + "\r");
}

// Walks the sender from the announcement to the result. Status lines end in \r so that the next
// one overwrites them; a heading or the result opens with a newline to leave that line first.
TEST_F(LineModeTest, SendSequence) {
    auto& s = sides.send;
    auto& l = link::link_block;
    s.file_count = 2;
    s.total_bytes = 3000;
    sender_first_display(2, 3000);
    set_status(SEND_STATUS_WAITING_START);
    set_event(SEND_EVENT_START_REQUEST);  // no file yet: nothing
    show_compression(true);
    show_retries(1);
    l.current_file_number = 1;
    show_file_start(1, "a.txt", 1000);
    set_status(SEND_STATUS_SENDING);
    s.file_bytes_read = 500;
    show_progress(0);
    s.file_bytes_read = 0;
    show_progress(0);  // nothing read: nothing printed
    l.current_file_number = 2;
    // An empty file's heading leaves out the size, and its percentage stays at 0.
    show_file_start(2, "e", 0);
    s.file_bytes_read = 1;  // the read that found the end
    // Adds no line of its own: the count of 1 is first seen in the line that the event below
    // prints.
    show_progress(1);
    set_event(SEND_EVENT_DONE_SENDING);
    sender_last_display(TRANSFER_OK);  // the result ends the output, on a line of its own
    EXPECT_EQ(
        printed(),
        "There are 2 files to be sent totalling 3000 bytes\n"
        "Waiting for start request\r"
        "\n\nSending file 1 of 2: a.txt, 1000 bytes\n"
        "  0% sent, Last event:[None                ] Status:[Waiting for start req. ]    0 bytes" +
            NO_RATE + "\r" +
            "  0% sent, Last event:[None                ] Status:[Sending data           ]    0 "
            "bytes" +
            NO_RATE + "\r" +
            " 50% sent, Last event:[None                ] Status:[Sending data           ]  500 "
            "bytes" +
            NO_RATE + "\r" +
            "\n\nSending file 2 of 2: e\n"
            "  0% sent, Last event:[None                ] Status:[Sending data           ] 0 "
            "bytes" +
            NO_RATE + "\r" +
            "  0% sent, Last event:[Done sending        ] Status:[Sending data           ] 1 "
            "bytes" +
            NO_RATE + "\r" + "\nTransfer Successful.\n");
}

// A single file is not announced, and a batch with a total of 0 is announced without its bytes, so
// the first call prints nothing and the second only the count.
TEST_F(LineModeTest, SendSingleFileAndUnknownTotal) {
    sides.send.file_count = 1;
    sender_first_display(1, 10);
    sender_first_display(3, 0);
    sides.send.file_count = 1;
    link::link_block.current_file_number = 1;
    show_file_start(1, "big.bin", 40000000);
    // The product would be 3000000000, above the int32_t limit of 2147483647; the line must still
    // say 75%.
    sides.send.file_bytes_read = 30000000;  // x 100 does not fit 32 bits
    show_progress(0);
    EXPECT_EQ(printed(),
              "There are 3 files to be sent\n"
              "\n\nSending big.bin, 40000000 bytes\n"
              "  0% sent, Last event:[None                ] Status:[Waiting for start req. ]       "
              " 0 bytes" +
                  NO_RATE + "\r" +
                  " 75% sent, Last event:[None                ] Status:[Waiting for start req. ] "
                  "30000000 bytes" +
                  NO_RATE + "\r");
}

// The figures are the panel's: 100 of 1000 bytes in 4.5 seconds is 22 bytes
// a second, 220 bps, and 40 seconds to go. A periodic update prints the line
// again only when its percentage or the second has moved on.
TEST_F(LineModeTest, ReceiveFiguresAndTheirPace) {
    auto& r = sides.receive;
    r.announced_files = 1;
    r.announced_size = 1000;
    link::link_block.current_file_number = 1;
    // Fills the display records by hand, as if the file's heading had been shown, so the output
    // holds the progress lines alone.
    receiver_display.shown_file_number = 1;
    receiver_display.present_status = RECEIVE_STATUS_RECEIVING;
    receiver_display.last_event = RECEIVE_EVENT_NONE;
    r.file_bytes_written = 100;
    doubles.elapsed_tenths = 45;
    show_receive_progress(PROGRESS_PERIODIC);
    r.file_bytes_written = 105;
    doubles.elapsed_tenths = 49;
    show_receive_progress(PROGRESS_PERIODIC);  // 10% in second 4 again: nothing
    doubles.elapsed_tenths = 50;
    // Second 5 is a new one, so the line appears though still at 10%: 105 bytes in 5.0 seconds is
    // 21 a second, 210 bps, and 895 / 21 leaves 42 seconds.
    show_receive_progress(PROGRESS_PERIODIC);
    EXPECT_EQ(printed(),
              " 10% Received, Last event:[None               ] Status:[Receiving         ]"
              "  100 bytes    220 bps   0:40 left\r"
              " 10% Received, Last event:[None               ] Status:[Receiving         ]"
              "  105 bytes    210 bps   0:42 left\r");
}

// 960 bytes in 10.0 seconds is 96 a second, shown as 960 bps; the other 8640 bytes take 90
// seconds, 1:30. The line from the file start comes before the clock is set and so has no rate.
TEST_F(LineModeTest, SendFiguresAreThePanels) {
    auto& s = sides.send;
    s.file_count = 1;
    s.total_bytes = 9600;
    link::link_block.current_file_number = 1;
    show_file_start(1, "a.txt", 9600);
    s.file_bytes_read = 960;
    doubles.elapsed_tenths = 100;
    show_progress(PROGRESS_PERIODIC);
    EXPECT_EQ(
        printed(),
        "\n\nSending a.txt, 9600 bytes\n"
        "  0% sent, Last event:[None                ] Status:[Waiting for start req. ]    0 bytes" +
            NO_RATE + "\r" +
            " 10% sent, Last event:[None                ] Status:[Waiting for start req. ]"
            "  960 bytes    960 bps   1:30 left\r");
}

// On a terminal the line never reaches its last column: the event and status
// texts lose their padding, then their labels, then characters, and the
// figures go last. Every line is as wide as the next, so each covers the
// one before.
TEST_F(LineModeTest, TheLineKeepsWithinTheTerminal) {
    struct WidthCase {
        int columns;
        const char* line;  // without the blanks that pad it to columns - 1
    };
    // The full line is 109 characters, so 120 columns take it whole; 0 sets no limit. In 99 places
    // the padding goes, leaving 85; in 79 the labels go too, leaving 67. In 59 eight more must go,
    // which turns None into No and Receiving into Rec. In 39 both texts and the time left are
    // dropped, leaving 36.
    const WidthCase cases[] = {
        {0,
         " 10% Received, Last event:[None               ] Status:[Receiving         ]"
         "  100 bytes    220 bps   0:40 left"},
        {120,
         " 10% Received, Last event:[None               ] Status:[Receiving         ]"
         "  100 bytes    220 bps   0:40 left"},
        {100,
         " 10% Received, Last event:[None] Status:[Receiving]  100 bytes    220 bps   0:40 left"},
        {80, " 10% Received, [None] [Receiving]  100 bytes    220 bps   0:40 left"},
        {60, " 10% Received, [No] [Rec]  100 bytes    220 bps   0:40 left"},
        {40, " 10% Received,  100 bytes    220 bps"},
    };
    auto& r = sides.receive;
    r.announced_files = 1;
    r.announced_size = 1000;
    r.file_bytes_written = 100;
    doubles.elapsed_tenths = 45;
    link::link_block.current_file_number = 1;
    receiver_display.present_status = RECEIVE_STATUS_RECEIVING;
    receiver_display.last_event = RECEIVE_EVENT_NONE;
    // Ends the capture that SetUp began and drops its text, as each round below starts its own.
    printed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        screen.set_line_columns(c.columns);
        CaptureStdout();
        show_receive_event_status();
        const std::string out = printed();
        // Stops here on empty output, where back() would be undefined and size() - 1 would wrap
        // around.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\r');
        const std::string line = out.substr(0, out.size() - 1);
        if (c.columns > 0) {
            EXPECT_EQ(line.size(), static_cast<std::size_t>(c.columns - 1));
        }
        // Cuts the padding before comparing. On a line of blanks alone find_last_not_of gives
        // npos, npos + 1 wraps to 0 and the result is an empty string.
        EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), c.line);
    }
}

// The setting is changed after SetUp, which had turned the panel off; the status then goes to its
// cells in row 6.
TEST_F(LineModeTest, PanelInUsePrintsNothing) {
    settings::program_settings.display = 1;
    set_receive_status(RECEIVE_STATUS_REQUESTING_START);
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(span(6, 20, 35), "Requesting start");
}

// Standard output is a file while captured, so the console finds no
// terminal: DISPLAY:ON still prints the status line, and no key is waited for.
TEST(NoTerminal, LineModeWhateverDisplaySaysAndNoKeyWait) {
    // A plain TEST, without the fixture's TestConsole, so the settings and the receiver's record
    // are cleared by hand.
    platform::pc::TestMachine machine;
    settings::program_settings = {};
    receiver_display = {};
    // The capture has to begin before the console is asked, or the answer would depend on where
    // the tests are run.
    CaptureStdout();
    EXPECT_FALSE(platform::console::has_terminal());
    set_receive_status(RECEIVE_STATUS_REQUESTING_START);
    panel_draw(PANEL_RECEIVE, 16);
    EXPECT_FALSE(platform::console::key_ready());
    // Without a terminal key_read gives Enter (13) at once, so a routine that waits for Enter can
    // return.
    EXPECT_EQ(platform::console::key_read(), 13);
    EXPECT_EQ(GetCapturedStdout(), "Requesting start\n");
}

}  // namespace
}  // namespace tarnwick::display_test
