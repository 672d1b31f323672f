// The sending side's status: the last event and present status by name, the
// file, sizes, kilobytes, timers, throughput, bars and retries on the panel
// (timer row 16 with a total bar, 12 without), or a status line in line mode;
// and the result messages of the closing screen.
#pragma once

#include <cstdint>
#include <memory>

#include "display/progress_bar.h"
#include "display/receive_status.h"
#include "display/transfer_codes.h"

namespace tarnwick::display {

const char* sender_event_text(int event);    // out of range: "None"
const char* sender_status_text(int status);  // out of range: ""
// The closing message of a result; codes above 19 (and below 0) give entry 19.
const char* transfer_result_message(int code);

// What the sending side's status routines remember.
struct SenderDisplay {
    int16_t last_event = SEND_EVENT_NONE;
    int16_t present_status = SEND_STATUS_WAITING_START;
    std::unique_ptr<ProgressBar> file_bar;
    std::unique_ptr<ProgressBar> total_bar;
    int32_t line_file_size = 0;
    bool sums_said = false;  // line mode has said the blocks are checked by sums
    StatusLinePace line_pace;
};
extern SenderDisplay sender_display;

void set_status(int16_t status);
// Line mode: says once, at the start, that the blocks are checked by sums only.
void show_send_check(bool crc);
void set_event(int16_t event);
void show_event_status();
void show_compression(bool on);
void show_retries(int count);
void show_file_start(int16_t file_number, const char* path, int32_t size);
// mode: a ProgressMode (PROGRESS_TRANSFER_END once, at the end).
void show_progress(int16_t mode);

// The first display (made by the sender's set-up) and the last (made by its
// tear-down: bars removed, closing sequence with the result's message, screen
// cleared; then the message as the output's last line, in line mode too).
void sender_first_display(int16_t file_count, int32_t total_bytes);
void sender_last_display(int result);

// The figures the status routines read from the sending side.
struct SendFigures {
    int16_t file_count = 0;
    int32_t total_bytes = 0;
    int32_t file_bytes_read = 0;
    int16_t current_file_number = 0;
    int32_t sizes_before_file = 0;
    int32_t bytes_before_file = 0;
    bool compressing = false;
};
SendFigures send_figures();  // the sending side's values now

RateFigures send_rate(const SendFigures& figures, int16_t mode, int32_t elapsed_tenths);

}  // namespace tarnwick::display
