// Restart and cancel requests and the wait for the sender's answer. The wait
// keeps the sequence number of every send of the request, so that a late
// answer to an earlier send is recognised and ignored; its patience grows by
// five seconds with every send. A sender that goes on streaming well past
// the line's depth has lost the answer (noise took its frame start): it is
// asked once more at once rather than after the patience.
#include <algorithm>
#include <array>
#include <cstdio>

#include "compress/decompressor.h"
#include "display/receive_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/frame_reception.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "receive/receiver.h"
#include "serial/esc_pressed.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::receive {

namespace {

using link::link_block;
using namespace display;

struct Attempt {
    int16_t sequence = 0;
    serial::TickTime sent_at = 0;
};

// The early send: only once this many stream bytes, or twice the most that
// preceded an answer so far, have come since the last send, and no sooner
// than this after it.
constexpr int32_t HURRY_MIN_BYTES = 1024;
constexpr int32_t HURRY_MIN_TENTHS = 2;

// One wait for an answer: the sends made so far and the patience.
struct AnswerWait {
    // One more than the attempts, for the early send.
    std::array<Attempt, RESTART_ATTEMPTS + 1> attempts{};
    int count = 0;
    int32_t patience_tenths = RESTART_STEP_TENTHS;
    bool resend_pending = false;
    bool resent = false;
    bool may_hurry = false;   // a restart: cancels and the start keep their pace
    bool hurried = false;     // the early send has been made
    int32_t passed_over = 0;  // stream bytes since the last send
    std::span<const int16_t> earlier_starts;

    void record(int16_t sequence) {
        attempts[count++] = {sequence, serial::tick_now()};
        passed_over = 0;
    }
    const Attempt& latest() const { return attempts[count - 1]; }
    int timed_sends() const { return count - (hurried ? 1 : 0); }
};

enum class Answer { Valid, Invalid, Earlier };

// A noise byte in the request that the sender takes for XOFF would hold its
// answer for good; an XON behind the request lifts any such hold.
int16_t send_request() {
    const int16_t sequence = link::message_send(REPORT_COPIES, link::CHECK_SUM, link::NO_ERASE);
    serial::flow_resume_repeat();
    return sequence;
}

uint8_t sequence_character(int16_t sequence) {
    return static_cast<uint8_t>(sequence + link::PRINTABLE_OFFSET);
}

void count_retry() {
    ++link_block.retry_count;
    show_receive_retries(link_block.retry_count);
}

void take_block_length(std::string_view item) {
    link_block.block_length = clamped_block_length(link::read_number(item.substr(1)));
}

void take_check_type(std::string_view item) {
    const int64_t value = link::read_number(item.substr(1));
    if (value == 1) link_block.use_crc = 0;
    if (value == 2) link_block.use_crc = 1;
}

// The items after the answer's first: o and f must name where this side
// stands; B and T take effect whether or not the answer is valid.
bool answer_items_fit(std::string_view rest) {
    bool fits = true;
    std::string_view item;
    while (link::next_item(rest, item)) {
        const int64_t value = link::read_number(item.substr(1));
        switch (item[0]) {
            case 'o':
                fits = fits && value == receiver_state.confirmed_offset;
                break;
            case 'f':
                fits = fits && value == link_block.current_file_number;
                break;
            case 'B':
                take_block_length(item);
                break;
            case 'T':
                take_check_type(item);
                break;
            default:
                break;
        }
    }
    return fits;
}

// The answer's first item is "R" and one sequence character, read by
// position: for some sequences that character is ";" itself.
Answer judge_answer(std::string_view text, const AnswerWait& wait) {
    if (text.empty() || text[0] != 'R') {
        set_receive_event(RECEIVE_EVENT_ILLEGAL_MESSAGE);
        return Answer::Invalid;
    }
    const uint8_t sequence = text.size() > 1 ? static_cast<uint8_t>(text[1]) : 0;
    if (sequence == sequence_character(wait.latest().sequence)) {
        if (answer_items_fit(text.size() > 2 ? text.substr(2) : std::string_view{})) {
            return Answer::Valid;
        }
    } else {
        for (int i = 0; i + 1 < wait.count; ++i) {
            if (sequence == sequence_character(wait.attempts[i].sequence)) return Answer::Earlier;
        }
        for (const int16_t earlier : wait.earlier_starts) {
            if (sequence == sequence_character(earlier)) return Answer::Earlier;
        }
    }
    set_receive_event(RECEIVE_EVENT_RETRY_ERROR);
    return Answer::Invalid;
}

int16_t accept_answer(int16_t reason, const AnswerWait& wait) {
    auto& lag = receiver_state.answer_lag_bytes;
    lag = std::max(lag, wait.passed_over);
    link::data_crc = 0;
    link::data_sum = 0;
    link_block.bytes_in_block = static_cast<int16_t>(link_block.block_length);
    if (reason != 0 || wait.resent) set_receive_event(RECEIVE_EVENT_ERROR_FIXED);
    set_receive_status(RECEIVE_STATUS_RECEIVING);
    return 1;
}

int16_t cancel_on_escape() {
    if (link_block.user_cancel) return 0;
    link_block.user_cancel = 1;
    return request_cancel(RECEIVE_EVENT_USER_CANCELLED);
}

// Sends the request again; false when all attempts are used up.
bool resend(AnswerWait& wait) {
    if (wait.timed_sends() == RESTART_ATTEMPTS) {
        set_receive_status(RECEIVE_STATUS_CANCELLED);
        receiver_state.end_reason = RECEIVE_EVENT_RETRY_ERROR;
        return false;
    }
    wait.record(send_request());
    wait.resend_pending = false;
    wait.resent = true;
    count_retry();
    return true;
}

// Reads the message whose frame start was just taken. -1: go on waiting,
// else the wait's return value.
int16_t read_answer(int16_t reason, AnswerWait& wait) {
    link::link_block.expected_sequence = 0;
    link_block.use_crc = 1;
    char type = ' ';
    const char* items = nullptr;
    const link::LinkResult m = link::receive_message(type, items, DATA_TIMEOUT_TENTHS);
    if (m == link::LINK_USER_ABORT) return cancel_on_escape();
    if (m == link::LINK_CARRIER_LOST) return request_cancel(RECEIVE_EVENT_CARRIER_LOST);
    if (m != link::LINK_OK) {
        if (type == 'R') {
            set_receive_event(RECEIVE_EVENT_RETRY_ERROR);
            wait.resend_pending = true;
        }
        return -1;
    }
    if (type != 'R') return -1;
    switch (judge_answer(items, wait)) {
        case Answer::Valid:
            return accept_answer(reason, wait);
        case Answer::Invalid:
            wait.resend_pending = true;
            break;
        case Answer::Earlier:
            break;
    }
    return -1;
}

// The answer of a sender that heard the request comes behind what was on the
// line then; a sender still streaming long after that did not answer.
bool answer_overdue(const AnswerWait& wait) {
    if (!wait.may_hurry || wait.hurried) return false;
    const int32_t depth = std::max(HURRY_MIN_BYTES, 2 * receiver_state.answer_lag_bytes);
    return wait.passed_over > depth &&
           serial::elapsed_tenths(wait.latest().sent_at) >= HURRY_MIN_TENTHS;
}

bool out_of_patience(const AnswerWait& wait) {
    return serial::elapsed_tenths(wait.latest().sent_at) > wait.patience_tenths;
}

// Reads frames from the one whose frame start was just taken: noise that
// looked like a frame start can run into the answer's own. Frame starts
// that keep coming must not hold off the wait's patience.
int16_t read_frames(int16_t reason, AnswerWait& wait) {
    int16_t answered = read_answer(reason, wait);
    while (answered == -1 && link_block.message_cut_by_frame_start && !out_of_patience(wait))
        answered = read_answer(reason, wait);
    return answered;
}

int16_t wait_for_answer(int16_t reason, AnswerWait& wait) {
    if (reason != 0) {
        set_receive_event(reason);
        set_receive_status(RECEIVE_STATUS_REQUESTING_RESTART);
        count_retry();
    }
    wait.record(link::message_sequence());
    for (;;) {
        if (wait.resend_pending && !resend(wait)) return 0;
        if (serial::esc_pressed()) return cancel_on_escape();
        if (serial::carrier_lost()) return request_cancel(RECEIVE_EVENT_CARRIER_LOST);
        if (out_of_patience(wait)) {
            wait.resend_pending = true;
            wait.patience_tenths += RESTART_STEP_TENTHS;
            set_receive_event(RECEIVE_EVENT_NO_RESPONSE);
            continue;
        }
        if (answer_overdue(wait)) {
            wait.resend_pending = true;
            wait.hurried = true;
            set_receive_event(RECEIVE_EVENT_NO_RESPONSE);
            continue;
        }
        const int b = serial::ring_get(serial::receive_ring);
        if (b == -1) {
            serial::flow_resume_check();
            continue;
        }
        if (b != link::SOH) {
            ++wait.passed_over;
            continue;
        }
        const int16_t answered = read_frames(reason, wait);
        if (answered != -1) return answered;
    }
}

}  // namespace

void send_progress_report(bool force, bool with_timeout_flag) {
    if (!force && serial::elapsed_tenths(link::last_send_time()) < link_block.timeout_tenths) {
        return;
    }
    link::message_begin('c');
    if (with_timeout_flag) link::message_add_item(link::TIMEOUT_FLAG_ITEM);
    link::message_add_item(
        link::progress_report_item(link_block.current_file_number,
                                   static_cast<uint32_t>(receiver_state.confirmed_offset))
            .c_str());
    link::message_send(REPORT_COPIES, link::CHECK_SUM, link::NO_ERASE);
}

int16_t request_restart(int16_t reason) {
    auto& rs = receiver_state;
    link::message_begin('c');
    link::message_add_item(link::restart_request_item(link_block.current_file_number,
                                                      static_cast<uint32_t>(rs.confirmed_offset))
                               .c_str());
    serial::ring_reset(serial::receive_ring);
    link::byte_sink = link_block.open_stream != nullptr ? write_file_byte : discard_byte;
    if (rs.decompressing == 1) {
        compress::decompress_install(&link::byte_sink, run_form_of(link::byte_sink));
    }
    rs.file_bytes_written = rs.confirmed_offset;
    send_request();
    // Bytes written from a wrong position would corrupt the file: it fails.
    if (link_block.open_stream != nullptr &&
        !platform::dos::seek_to(link_block.open_stream, rs.confirmed_offset)) {
        note_failure();
    }
    AnswerWait wait;
    wait.may_hurry = true;
    return wait_for_answer(reason, wait);
}

int16_t request_cancel(int16_t reason) {
    auto& rs = receiver_state;
    if (rs.end_reason == 0) rs.end_reason = reason;
    if (reason == RECEIVE_EVENT_CARRIER_LOST) return 0;
    link::message_begin('c');
    link::message_add_item(link::cancel_request_item(link_block.current_file_number,
                                                     static_cast<uint32_t>(rs.confirmed_offset))
                               .c_str());
    link::byte_sink = discard_byte;
    serial::ring_reset(serial::receive_ring);
    rs.file_bytes_written = rs.confirmed_offset;
    send_request();
    return await_restart_answer(reason);
}

int16_t await_restart_answer(int16_t reason, std::span<const int16_t> earlier_starts) {
    AnswerWait wait;
    wait.earlier_starts = earlier_starts;
    return wait_for_answer(reason, wait);
}

}  // namespace tarnwick::receive
