// The sending side's status: the last event and present status by name, the
// file, sizes, kilobytes, timers, throughput, bars and retries on the panel
// (timer row 16 with a total bar, 12 without), or a status line in line mode;
// and the result messages of the closing screen.
#pragma once

#include <cstdint>
#include <memory>

#include "display/progress_bar.h"
#include "display/receive_status.h"

namespace tarnwick::display {

enum SenderEvent : int16_t {
    SEND_EVENT_START_REQUEST = 0,
    SEND_EVENT_RETRY_REQUEST = 1,
    SEND_EVENT_RESUME_REQUEST = 2,
    SEND_EVENT_ACKNOWLEDGMENT = 3,
    SEND_EVENT_USER_ABORTED = 4,
    SEND_EVENT_REMOTE_ABORTED = 5,
    SEND_EVENT_USER_CANCELLED = 6,
    SEND_EVENT_REMOTE_CANCELLED = 7,
    SEND_EVENT_FILE_ERROR = 8,
    SEND_EVENT_NO_RESPONSE = 9,
    SEND_EVENT_PIPELINE_FULL = 10,
    SEND_EVENT_DONE_SENDING = 11,
    SEND_EVENT_ILLEGAL_MESSAGE = 12,
    SEND_EVENT_ERROR_LIMIT = 13,
    SEND_EVENT_NONE = 14,
};
inline constexpr int SEND_EVENT_COUNT = 15;

enum SenderStatus : int16_t {
    SEND_STATUS_WAITING_START = 0,
    SEND_STATUS_SENDING = 1,
    SEND_STATUS_WAITING_ACK = 2,
    SEND_STATUS_WAITING_RESUME = 3,
    SEND_STATUS_CANCELLED = 4,
    SEND_STATUS_COMPLETED = 5,
};
inline constexpr int SEND_STATUS_COUNT = 6;

enum TransferResult : int16_t {
    TRANSFER_OK = 0,
    TRANSFER_REMOTE_CANCELLED = 1,
    TRANSFER_USER_CANCELLED = 2,
    TRANSFER_CARRIER_LOST = 3,
    TRANSFER_ERROR_LIMIT = 4,
    TRANSFER_NO_RESPONSE = 5,
    TRANSFER_OUT_OF_SEQUENCE = 6,
    TRANSFER_MESSAGE_FORMAT = 7,
    TRANSFER_TOO_MANY_FILES = 8,
    TRANSFER_NO_SPACE = 9,
    TRANSFER_OPEN_ERROR = 10,
    TRANSFER_DISK_ERROR = 11,
    TRANSFER_NO_MEMORY = 12,
    TRANSFER_FILE_EXISTS = 13,
    TRANSFER_COMPLETE = 14,
    TRANSFER_START_ERROR = 15,
    TRANSFER_OLDER_FILE = 16,
    TRANSFER_DATE_ERROR = 17,
    TRANSFER_CANCEL_FAILED = 18,
    TRANSFER_ERROR = 19,
};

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
};
extern SenderDisplay sender_display;

void set_status(int16_t status);
void set_event(int16_t event);
void show_event_status();
void show_compression(bool on);
void show_retries(int count);
void show_file_start(int16_t file_number, const char* path, int32_t size);
// mode 0 during data, 1 at the end of a file's data, 2 once at the end.
void show_progress(int16_t mode);

// The first display (made by the sender's set-up) and the last (made by its
// tear-down: bars removed, closing sequence with the result's message, screen
// cleared; nothing in line mode).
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
