// The codes both sides report and the display names: each side's events,
// statuses and transfer results, and the kinds of progress update. Both sides and the display's
// status routines read them; nothing here depends on either side.
#pragma once

#include <cstdint>

namespace tarnwick::display {

// The receiving side's event numbers; 16..21 read "None" (19 blanks the field
// at set-up).
enum ReceiverEvent : int16_t {
    RECEIVE_EVENT_NONE = 0,
    RECEIVE_EVENT_DATA_ERROR = 1,
    RECEIVE_EVENT_DATA_LOST = 2,
    RECEIVE_EVENT_NO_RESPONSE = 3,
    RECEIVE_EVENT_RETRY_ERROR = 4,
    RECEIVE_EVENT_ILLEGAL_MESSAGE = 5,
    RECEIVE_EVENT_ERROR_FIXED = 6,
    RECEIVE_EVENT_REMOTE_ABORTED = 7,
    RECEIVE_EVENT_USER_CANCELLED = 8,
    RECEIVE_EVENT_SENDER_STOPPED = 9,
    RECEIVE_EVENT_DECOMPRESSION_ERROR = 10,
    RECEIVE_EVENT_CARRIER_LOST = 11,
    RECEIVE_EVENT_TOO_MANY_FILES = 12,
    RECEIVE_EVENT_NOT_ENOUGH_SPACE = 13,
    RECEIVE_EVENT_CANT_OPEN_FILE = 14,
    RECEIVE_EVENT_FILE_ERROR = 15,
    RECEIVE_EVENT_BLANK = 19,
};
inline constexpr int RECEIVE_EVENT_COUNT = 22;

enum ReceiverStatus : int16_t {
    RECEIVE_STATUS_REQUESTING_START = 0,
    RECEIVE_STATUS_REQUESTING_RESTART = 1,
    RECEIVE_STATUS_RECEIVING = 2,
    RECEIVE_STATUS_CANCELLED = 3,
    RECEIVE_STATUS_COMPLETED = 4,
    RECEIVE_STATUS_BLANK = 5,
};
inline constexpr int RECEIVE_STATUS_COUNT = 6;

// Result of the receiver's main loop; 0 means the loop goes on.
enum ReceiveResult : int16_t {
    RECEIVE_CONTINUE = 0,
    RECEIVE_MALFORMED = 2,
    RECEIVE_DISK_ERROR = 3,
    RECEIVE_NO_SYNC = 4,
    RECEIVE_USER_ABORT = 5,
    RECEIVE_TIMEOUT = 6,
    RECEIVE_COMPLETE = 7,
    RECEIVE_START_FAILED = 8,
    RECEIVE_REMOTE_ABORT = 9,
};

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

// What a progress update is: one of the periodic updates while data flow,
// the last of a file's data, or the last of the transfer (the elapsed time
// with tenths, the transfer's own total).
enum ProgressMode : int16_t {
    PROGRESS_PERIODIC = 0,
    PROGRESS_FILE_END = 1,
    PROGRESS_TRANSFER_END = 2,
};

}  // namespace tarnwick::display
