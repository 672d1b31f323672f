// The names of events and statuses, and the closing messages of both sides.
#include <iterator>

#include "display/receive_status.h"
#include "display/send_status.h"

namespace tarnwick::display {

namespace {

// Tables of fixed texts, indexed directly by the codes in transfer_codes.h, so the order of the
// rows must follow the numbers there. Lookups go through entry(), which gives a fallback text for
// an index outside the table or a null row, so a bad code never reads past the end. The receiving
// side's closing message is chosen in two steps, first by the event that ended the transfer and
// then by the result code. The sending side's comes from its result code alone.
constexpr const char* receiver_events[RECEIVE_EVENT_COUNT] = {
    "None",
    "Data error",
    "Data lost",
    "No response",
    "Retry error",
    "Illegal message",
    "Error fixed",
    "Remote aborted",
    "User cancelled",
    "Sender stopped",
    "Decompression error",
    "Carrier lost",
    "Too many files",
    "Not enough space",
    "Can't open file",
    "File error",
    "None",
    "None",
    "None",
    "None",
    "None",
    "None",
};

// The empty last row is RECEIVE_STATUS_BLANK, which shows no text.
constexpr const char* receiver_statuses[RECEIVE_STATUS_COUNT] = {
    "Requesting start", "Requesting restart", "Receiving", "Cancelled", "Completed", "",
};

// Rows 0 and 1 are null because 0 means the loop goes on and 1 is not a result code; both read
// "Error in transfer".
constexpr const char* receive_results[] = {
    nullptr,
    nullptr,
    "Error in message format.",
    "Error accessing disk.",
    "Can't sync with sender.",
    "User aborted transfer.",
    "Communications timeout.",
    "Transfer Complete.",
    "Can't start transfer.",
    "Remote aborted transfer.",
};

// The declared size makes a surplus row a compile error, but a missing one only leaves a null at
// the end, which entry() replaces with the fallback.
constexpr const char* sender_events[SEND_EVENT_COUNT] = {
    "Got start request",    "Got retry request",    "Got resume request",
    "Got acknowledgment",   "User aborted",         "Remote aborted",
    "User cancelled",       "Remote cancelled",     "File error",
    "No resp. from remote", "Pipeline is full",     "Done sending",
    "Illegal message rcvd", "Error limit exceeded", "None",
};

constexpr const char* sender_statuses[SEND_STATUS_COUNT] = {
    "Waiting for start req.",  "Sending data",       "Waiting for acknowledge",
    "Waiting for resume req.", "Transfer cancelled", "Transfer completed",
};

// The last row, index 19, is also the fallback for unknown codes, so it must stay at
// TRANSFER_ERROR when rows are added.
constexpr const char* transfer_results[] = {
    "Transfer Successful.",
    "Remote system cancelled.",
    "User cancelled transfer.",
    "Carrier lost.",
    "Error limit exceeded.",
    "Remote system stopped responding.",
    "Data out of sequence.",
    "Error in message format.",
    "Too many files to receive.",
    "No space on disk.",
    "Error opening file.",
    "Error accessing disk.",
    "Not enough memory for transfer.",
    "File already exists.",
    "Transfer Complete.",
    "Error starting transfer.",
    "Can't overwrite with older file.",
    "Error in file date.",
    "Sender failed to cancel transfer.",
    "Error in transfer",
};

// A template, so that each table arrives as an array with its own length; a plain pointer would
// lose it. The negative test comes before the index is used, and a null row is treated like a
// missing one.
template <typename Table>
const char* entry(const Table& table, int index, const char* otherwise) {
    if (index < 0 || index >= static_cast<int>(std::size(table))) return otherwise;
    return table[index] != nullptr ? table[index] : otherwise;
}

}  // namespace

const char* receiver_event_text(int event) {
    return entry(receiver_events, event, "None");
}
const char* receiver_status_text(int status) {
    return entry(receiver_statuses, status, "");
}

const char* receive_result_message(int result) {
    return entry(receive_results, result, "Error in transfer");
}

// Takes a receiver event number, not a result code. Null means that the event has no closing
// message of its own, as with RECEIVE_EVENT_DATA_ERROR, and leaves the choice to the caller.
const char* end_reason_message(int end_reason) {
    switch (end_reason) {
        case RECEIVE_EVENT_NO_RESPONSE:
            return "Transfer failed - no response from remote system";
        case RECEIVE_EVENT_RETRY_ERROR:
            return "Transfer failed - error limit exceeded";
        case RECEIVE_EVENT_REMOTE_ABORTED:
            return "Transfer cancelled by remote system";
        case RECEIVE_EVENT_USER_CANCELLED:
            return "User cancelled transfer";
        case RECEIVE_EVENT_SENDER_STOPPED:
            return "Transfer failed - communications timeout";
        case RECEIVE_EVENT_TOO_MANY_FILES:
            return "Additional files refused";
        case RECEIVE_EVENT_NOT_ENOUGH_SPACE:
            return "No space on disk.";
        default:
            return nullptr;
    }
}

const char* receive_closing_message(int end_reason, int result) {
    const char* reason = end_reason_message(end_reason);
    // The reason wins over the result: event 9 with result 6 gives "Transfer failed -
    // communications timeout", while event 0 with result 7 has no reason text and gives "Transfer
    // Complete."
    return reason != nullptr ? reason : receive_result_message(result);
}

const char* sender_event_text(int event) {
    return entry(sender_events, event, "None");
}
const char* sender_status_text(int status) {
    return entry(sender_statuses, status, "");
}

const char* transfer_result_message(int code) {
    return entry(transfer_results, code, transfer_results[TRANSFER_ERROR]);
}

}  // namespace tarnwick::display
