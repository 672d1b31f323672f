// The receiver's messages arrive in printable framing among arbitrary bytes
// (line noise, XON/XOFF): only printable bytes count, a lone 0x01 starts a
// message, and a repeat of the message acted on last only refreshes last_heard.
#include "send/sender.h"

#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "send/send_files.h"
#include "send/sender_state.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::send {

namespace {

constexpr int16_t SCANNER_IDLE = 0;
constexpr int16_t SCANNER_TYPE_NEXT = -1;
constexpr int16_t SCANNER_LENGTH_NEXT = -2;
constexpr int MIN_MESSAGE_LENGTH = 3;
constexpr int MAX_MESSAGE_LENGTH = 94;

void scanner_reset() {
    sender_state.scanner.counter = SCANNER_IDLE;
    sender_state.scanner.position = 0;
}

bool check_matches(const MessageScanner& m, int16_t check_position) {
    unsigned sum = 0;
    for (int16_t i = 0; i < check_position; ++i)
        sum += m.buffer[i];
    return m.buffer[check_position] == (sum % 64) + link::PRINTABLE_OFFSET &&
           m.buffer[check_position + 1] == ((sum / 64) % 64) + link::PRINTABLE_OFFSET;
}

// A complete message in the scanner's buffer: test it and act on it.
void take_complete_message() {
    const MessageScanner m = sender_state.scanner;
    scanner_reset();
    const int16_t check_position = static_cast<int16_t>(m.position - 2);
    if (!check_matches(m, check_position)) return;
    sender_state.last_heard = serial::tick_now();
    // A receiver that sends is not holding this side off.
    serial::xoff_hold_release();
    const auto sequence = static_cast<uint8_t>(m.buffer[2] - link::PRINTABLE_OFFSET);
    SenderState& s = sender_state;
    if (sequence == static_cast<uint8_t>(s.last_sequence)) {
        if (s.final_copies > 0) ++s.final_copies;
        return;
    }
    // After the final answer the transfer is over: nothing more is acted on.
    if (s.final_copies > 0) return;
    s.last_sequence = sequence;
    parse_receiver_message(std::string_view(reinterpret_cast<const char*>(m.buffer.data()),
                                            static_cast<std::size_t>(check_position)));
}

void store_byte(uint8_t byte) {
    MessageScanner& m = sender_state.scanner;
    m.buffer[m.position++] = byte;
}

void scan_byte(int byte) {
    MessageScanner& m = sender_state.scanner;
    if (byte == link::SOH) {
        m.counter = SCANNER_TYPE_NEXT;
        m.position = 0;
        return;
    }
    if (!link::is_printable(byte) || m.counter == SCANNER_IDLE) return;
    store_byte(static_cast<uint8_t>(byte));
    if (m.counter == SCANNER_TYPE_NEXT) {
        m.counter = SCANNER_LENGTH_NEXT;
    } else if (m.counter == SCANNER_LENGTH_NEXT) {
        const int length = byte - 32;
        if (length < MIN_MESSAGE_LENGTH || length > MAX_MESSAGE_LENGTH) {
            scanner_reset();
            return;
        }
        m.counter = static_cast<int16_t>(length);
    } else if (--m.counter == 0) {
        take_complete_message();
    }
}

}  // namespace

void scan_receiver_messages() {
    for (int byte = serial::ring_get(serial::receive_ring); byte >= 0;
         byte = serial::ring_get(serial::receive_ring))
        scan_byte(byte);
}

// The copies of the final answer come back to back behind the one acted on;
// one damaged or lost leaves the count short, and the settle's long quiet
// then covers what is not known.
bool final_answer_complete(int byte) {
    if (sender_state.final_copies == 0) return false;
    if (byte >= 0) scan_byte(byte);
    return sender_state.final_copies >= link::REPORT_COPIES;
}

}  // namespace tarnwick::send
