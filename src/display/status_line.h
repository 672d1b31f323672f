// The status line of line mode: the side's head ("  3% Received, "), its
// last event and present status in labelled fields, and the figures the
// panel's timer row shows: bytes so far, throughput and time remaining. On a
// pipe every field has its full width. On a terminal the line keeps within
// the terminal's width, the event and status texts cut first, and is padded
// to it, so that each line covers the one before it whole.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::display {

struct RateFigures;

struct StatusLineParts {
    std::string head;         // "  3% Received, "
    const char* event_label;  // "Last event:[" (the receiving side has a spelling of its own)
    const char* event;
    int event_width;
    const char* status;
    int status_width;
    std::string figures;  // status_figures()
};

// " 12345 bytes  11520 bps   0:23 left": bytes right-aligned in digits
// columns (the file's size has that many), rate and time left blank until
// known.
std::string status_figures(int32_t bytes, int digits, const RateFigures& rate);
// The digits of a size: 1 for 0 and below.
int digits_of(int32_t size);
// The line for a terminal of columns columns; 0: not a terminal.
std::string status_line_text(const StatusLineParts& parts, int columns);
// The line for the width of the terminal on standard output, ended by a
// carriage return.
void print_status_line(const StatusLineParts& parts);

// When a periodic update prints the line again: on a new percentage or
// kilobyte count, or a new second of elapsed time. Other updates always do.
struct StatusLinePace {
    int32_t count = -1;
    int32_t second = -1;
    bool due(int32_t new_count, int32_t new_second) {
        if (new_count == count && new_second == second) return false;
        count = new_count;
        second = new_second;
        return true;
    }
};

}  // namespace tarnwick::display
