// A fresh display for each test: an emulated PC, the screen grid with its key
// queue, every status record reset, and a status source that hands the
// status routines the figures a test sets, as a running side would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "compress/lzw_table.h"
#include "display/panel.h"
#include "display/receive_status.h"
#include "display/send_status.h"
#include "display/status_common.h"
#include "display/status_source.h"
#include "link/link_block.h"
#include "platform/console/keyboard.h"
#include "settings/settings.h"
#include "support/test_console.h"
#include "support/test_machine.h"

namespace tarnwick::display_test {

// The clock the timer fields read: a set figure, and the start it was asked from.
struct Doubles {
    int32_t elapsed_tenths = 0;
    int32_t elapsed_since = 0;
};
extern Doubles doubles;

// The side's own figures; the link control block's come from link_block, as
// the sides' sources take them.
struct Sides {
    display::ReceiveFigures receive;
    display::SendFigures send;
};
extern Sides sides;

// The source the fixture installs.
display::StatusSource test_source();

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        doubles = {};
        sides = {};
        display::status_source = test_source();
        compress::lzw_table.compression_state = compress::COMPRESSION_IDLE;
        link::link_block = {};
        settings::program_settings = {};
        display::panel_state = {};
        display::receiver_display = {};
        display::sender_display = {};
        display::line_output = {};
    }

    void line_mode() { settings::program_settings.display = 0; }

    // The cells from column `from` to `to` of a row, as UTF-8.
    std::string span(int row, int from, int to) const {
        return screen.text(row, from, to - from + 1);
    }
    // The highlighted text that ends at end_column (leading blanks dropped).
    std::string field_ending_at(int row, int end_column, int width) const {
        std::string t = span(row, end_column + 1 - width, end_column);
        return t.substr(t.find_first_not_of(' ') == std::string::npos ? t.size()
                                                                      : t.find_first_not_of(' '));
    }

    platform::pc::TestMachine machine;
    platform::console::TestConsole screen;
};

}  // namespace tarnwick::display_test
