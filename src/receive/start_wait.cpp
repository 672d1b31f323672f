// The start: the start request, sent at once and then every four seconds
// (and at once on a carriage return from the line) until the sender's first
// frame arrives or a hundred seconds pass. A sender already waiting starts
// without delay; a late one still finds requests coming. A carrier that was
// there and is gone ends it too: a caller who hung up never starts.
#include <algorithm>
#include <array>
#include <span>

#include "compress/lzw_table.h"
#include "display/receive_status.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "receive/receiver.h"
#include "serial/esc_pressed.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"
#include "settings/settings.h"

namespace tarnwick::receive {

namespace {

constexpr std::size_t EARLIER_STARTS_KEPT = 4;

using link::link_block;
using namespace display;

// What a user at the remote's terminal may type during the start wait.
constexpr int ESC_BYTE = 0x1B;
constexpr int CTRL_X = 0x18;
constexpr int CARRIAGE_RETURN = 0x0D;

}  // namespace

void build_start_request() {
    const auto& settings = settings::program_settings;
    link::message_begin('c');
    link::message_add_item(link::identification_item().c_str());
    const int16_t check = settings.check_type == settings::CHECK_CRC ? 2 : 1;
    link::message_add_item(link::check_type_item(check).c_str());
    link::message_add_item(
        link::block_length_item(static_cast<int16_t>(link_block.block_length)).c_str());
    if (settings.compress_enabled && compress::lzw_acquire()) {
        link::message_add_item(link::DECOMPRESSION_OFFERED_ITEM);
    }
    link::message_add_item(link::restart_request_item(0, 0).c_str());
}

int16_t start_wait() {
    auto& rs = receiver_state;
    const serial::TickTime wait_start = serial::tick_now();
    int32_t next_send_tenths = -1;
    // The sender answers every request it gets: a carriage return that
    // crossed a request provokes another, and the answer to the first then
    // comes before the one that counts. Waiting to see whether it crossed
    // would cost most starts far more: the sender has usually joined the
    // line after that request went.
    std::array<int16_t, EARLIER_STARTS_KEPT> earlier{};
    std::size_t sent = 0;
    bool leaving = false;  // the last request still on its way out
    bool woken = false;    // a carriage return not yet answered
    for (;;) {
        link_block.start_time = serial::tick_now();
        const int b = serial::ring_peek(serial::receive_ring);
        if (b == link::SOH) {
            const std::size_t kept = sent == 0 ? 0 : std::min(sent - 1, earlier.size());
            const bool answered = await_restart_answer(0, std::span(earlier.data(), kept)) != 0;
            return answered ? RECEIVE_CONTINUE : RECEIVE_START_FAILED;
        }
        if (b != -1) {
            serial::ring_get(serial::receive_ring);
            if (b == ESC_BYTE || b == CTRL_X) {
                rs.end_reason = RECEIVE_EVENT_REMOTE_ABORTED;
                set_receive_event(RECEIVE_EVENT_REMOTE_ABORTED);
                return RECEIVE_REMOTE_ABORT;
            }
        }
        const int32_t elapsed = serial::elapsed_tenths(wait_start);
        if (elapsed > START_LIMIT_TENTHS) {
            rs.end_reason = RECEIVE_EVENT_NO_RESPONSE;
            return RECEIVE_START_FAILED;
        }
        if (leaving && serial::transmitter_empty()) leaving = false;
        // One that comes while a request is still going out has it already.
        if (b != -1 && (b & 0x7F) == CARRIAGE_RETURN && !leaving) woken = true;
        if (elapsed > next_send_tenths || woken) {
            next_send_tenths = elapsed + START_RESEND_TENTHS;
            woken = false;
            if (sent > 0) earlier[(sent - 1) % earlier.size()] = link::message_sequence();
            link::message_send(1, link::CHECK_SUM, link::BACKSPACE_ERASE);
            leaving = true;
            ++sent;
        }
        if (serial::esc_pressed()) {
            rs.end_reason = RECEIVE_EVENT_USER_CANCELLED;
            set_receive_event(RECEIVE_EVENT_USER_CANCELLED);
            return RECEIVE_USER_ABORT;
        }
        if (serial::carrier_lost()) {
            request_cancel(RECEIVE_EVENT_CARRIER_LOST);
            return RECEIVE_START_FAILED;
        }
    }
}

}  // namespace tarnwick::receive
