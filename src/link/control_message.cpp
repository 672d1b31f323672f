// Control messages: text building, framing, checks and the 0x01 doubling.
// The text is kept after sending, so the same message can be sent again.
#include "link/control_message.h"

#include <cstring>

#include "link/crc16.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::link {

namespace {

// Builds one control message at a time in link_block.message_text and sends it as a frame.
// message_init sets framing, output path and sequence; then message_begin, message_add_item for
// the items, and message_send, which fills in length, sequence and check just before output. The
// check bytes are removed again afterwards, leaving the text ready for another send or more items.
constexpr int PRINTABLE_SEQUENCE_MODULUS = 94;
constexpr int RAW_SEQUENCE_MODULUS = 256;

// The length of the text. The sequence byte of a raw message already sent
// may be 0, so only the item part is measured as a string.
std::size_t text_length() {
    return 3 + std::strlen(link_block.message_text.data() + 3);
}

void emit(uint8_t byte) {
    if (link_block.buffered_output != 0) {
        serial::txbuf_put(byte);
    } else {
        serial::send_byte_polled(byte);
    }
}

void emit_frame_byte(uint8_t byte, bool erase) {
    emit(byte);
    if (erase) emit(BS);
}

int16_t advance_sequence() {
    const int modulus =
        link_block.printable_framing != 0 ? PRINTABLE_SEQUENCE_MODULUS : RAW_SEQUENCE_MODULUS;
    // The second modulo brings a negative remainder back into range: a stored -5 in printable
    // framing gives -4, then 90. The usual start of -1 gives 0.
    const int next = ((link_block.message_sequence + 1) % modulus + modulus) % modulus;
    link_block.message_sequence = static_cast<int16_t>(next);
    return link_block.message_sequence;
}

// Writes the length and sequence bytes and the two check bytes behind the text.
void complete_text(std::size_t n, bool crc_check) {
    auto& text = link_block.message_text;
    const bool printable = link_block.printable_framing != 0;
    const uint8_t offset = printable ? PRINTABLE_OFFSET : 0;
    text[1] = static_cast<char>(static_cast<uint8_t>(n + offset));
    text[2] = static_cast<char>(static_cast<uint8_t>(link_block.message_sequence + offset));
    uint16_t sum = 0;
    data_crc = 0;
    // The check covers the length and sequence bytes too, so both must be written before this
    // loop.
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        sum = static_cast<uint16_t>(sum + byte);
        if (crc_check) crc16_update(byte);
    }
    if (printable) {
        // Six bits per character, low part first: a sum of 1000 is 15 * 64 + 40, sent as
        // characters 72 and 47.
        text[n] = static_cast<char>((sum & 0x3F) + PRINTABLE_OFFSET);
        text[n + 1] = static_cast<char>(((sum >> 6) & 0x3F) + PRINTABLE_OFFSET);
    } else {
        const uint16_t check = crc_check ? data_crc : sum;
        text[n] = static_cast<char>(check & 0xFF);
        text[n + 1] = static_cast<char>(check >> 8);
    }
}

void emit_frame(std::size_t n, bool erase) {
    emit_frame_byte(SOH, erase);
    for (std::size_t i = 0; i < n + 2; ++i) {
        const auto byte = static_cast<uint8_t>(link_block.message_text[i]);
        // Doubling happens only on the line; neither the length nor the check counts the extra
        // byte.
        if (byte == SOH) emit_frame_byte(SOH, erase);
        emit_frame_byte(byte, erase);
    }
}

}  // namespace

void message_init(int16_t printable, int16_t buffered) {
    link_block.printable_framing = printable;
    link_block.buffered_output = buffered;
    link_block.message_sequence = -1;
}

void message_begin(char type) {
    auto& text = link_block.message_text;
    text[0] = type;
    text[1] = ' ';
    text[2] = ' ';
    text[3] = '\0';
}

int16_t message_add_item(const char* item) {
    const std::size_t item_length = std::strlen(item);
    const std::size_t length = text_length();
    // The ";" is not in this comparison, so the text can reach 254: after the 3 header bytes an
    // item of 250 fits and one of 251 is refused, with the text unchanged.
    if (item_length + length > MESSAGE_TEXT_LIMIT) return 0;
    char* end = link_block.message_text.data() + length;
    std::memcpy(end, item, item_length);
    end[item_length] = ';';
    end[item_length + 1] = '\0';
    return 1;
}

int16_t message_send(int16_t repeat, int16_t crc_check, int16_t backspace_erase) {
    const uint16_t saved_crc = data_crc;
    const bool erase = backspace_erase != 0;
    advance_sequence();
    const std::size_t n = text_length();
    complete_text(n, crc_check != 0);
    // All repeats carry the same sequence. With repeat at 0 nothing is framed, yet the sequence
    // has advanced.
    for (int16_t i = 0; i < repeat; ++i)
        emit_frame(n, erase);
    if (erase) {
        // The last BS leaves the cursor on the final character; the space overwrites it and the
        // next BS steps back.
        emit(' ');
        emit(BS);
    }
    link_block.last_send_time = serial::tick_now();
    // Cuts off the check bytes, which text_length would otherwise count as item text next time.
    link_block.message_text[n] = '\0';
    data_crc = saved_crc;
    return link_block.message_sequence;
}

int16_t message_sequence() {
    return link_block.message_sequence;
}

void set_message_sequence(int16_t n) {
    // message_send advances before use, so setting 4 makes the next message carry 5.
    link_block.message_sequence = n;
}

LinkTickTime last_send_time() {
    return link_block.last_send_time;
}

}  // namespace tarnwick::link
