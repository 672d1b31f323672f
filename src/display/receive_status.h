// The receiving side's status: the last event and present status by name,
// the file names, sizes, kilobytes, timers, throughput and bars on the panel
// (timer row 16), or a status line rewritten in place in line mode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "display/progress_bar.h"
#include "display/status_line.h"
#include "display/transfer_codes.h"

namespace tarnwick::display {

const char* receiver_event_text(int event);    // out of range: "None"
const char* receiver_status_text(int status);  // out of range: ""
// The closing message of a result ("Error in transfer" for codes not tabled).
const char* receive_result_message(int result);
// The message of an end reason, or nullptr when the reason has none.
const char* end_reason_message(int end_reason);
// The closing screen's message: the end reason's when it has one, else the
// result's.
const char* receive_closing_message(int end_reason, int result);

// What the receiving side's status routines remember.
struct ReceiverDisplay {
    int16_t last_event = RECEIVE_EVENT_BLANK;
    int16_t present_status = RECEIVE_STATUS_BLANK;
    std::unique_ptr<ProgressBar> file_bar;
    std::unique_ptr<ProgressBar> total_bar;
    int16_t shown_file_number = 0;
    bool sums_said = false;  // line mode has said the blocks are checked by sums
    StatusLinePace line_pace;
};
extern ReceiverDisplay receiver_display;

void set_receive_event(int16_t event);
void set_receive_status(int16_t status);
// Line mode: says once, at the start, that the blocks are checked by sums only.
void show_receive_check(bool crc);
void show_receive_event_status();
void show_files_announced(int16_t count);
void show_batch_total(int32_t total);
void show_receive_file_start(int16_t number, const char* remote, const char* local);
void show_receive_file_size(int32_t size);
// A destination that names one file where a directory may have been meant
// (no such directory, no extension): said before the sender starts.
void show_single_file_destination(const char* path);
void show_receive_compression(bool on);
void show_receive_retries(int count);
// mode: a ProgressMode.
void show_receive_progress(int16_t mode);

// The end of a receive: on the panel, removes the bars, runs the closing
// sequence with receive_closing_message and clears the screen; then, in line
// mode too, the message as the output's last line.
void show_receive_closing(int end_reason, int result);

// The figures the status routines read from the receiving side, and what
// they make of them (kept pure so that they can be checked directly).
struct ReceiveFigures {
    int32_t file_bytes_written = 0;
    int32_t announced_size = -1;
    int32_t announced_total = -1;
    int16_t announced_files = 0;
    int16_t current_file_number = 0;
    int32_t sizes_before_file = 0;
    int32_t bytes_before_file = 0;
};
ReceiveFigures receive_figures();  // the receiving side's values now

struct RateFigures {
    std::optional<int32_t> bits_per_second;
    std::optional<int32_t> remaining_seconds;
};
RateFigures receive_rate(const ReceiveFigures& figures, int32_t elapsed_tenths);
// Kilobytes received, rounded up at a file's or the transfer's end, down while data flow.
int32_t kilobytes_shown(int16_t mode, int32_t bytes);
// "%3ld:%02ld", with ".%ld" tenths at the transfer's end.
void format_elapsed(int16_t mode, int32_t elapsed_tenths, char* out, int size);

}  // namespace tarnwick::display
