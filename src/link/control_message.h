// Building and sending control messages in printable framing (the receiving
// side: every byte but the frame start printable, 12-bit printable check) or
// raw framing (the sending side: CRC-16 or 16-bit sum). Every 0x01 after the
// frame start is doubled, so a lone 0x01 on the line always starts a frame.
#pragma once

#include <cstdint>

#include "link/link_block.h"

namespace tarnwick::link {

// Added to the length, sequence and check characters of printable framing,
// and to a sequence sent back as an item character, so that each is printable.
inline constexpr uint8_t PRINTABLE_OFFSET = 32;

// message_init's framing and output path, message_send's check in raw framing
// and its erasing.
inline constexpr int16_t FRAMING_RAW = 0, FRAMING_PRINTABLE = 1;
inline constexpr int16_t OUTPUT_POLLED = 0, OUTPUT_BUFFERED = 1;  // send_byte_polled, txbuf_put
inline constexpr int16_t CHECK_SUM = 0, CHECK_CRC16 = 1;
inline constexpr int16_t NO_ERASE = 0, BACKSPACE_ERASE = 1;

// Chooses the framing (FRAMING_*) and the output path (OUTPUT_*) and sets the
// sequence to -1 so that the first message carries 0.
void message_init(int16_t printable, int16_t buffered);
// Starts a message: the type and two placeholders for length and sequence.
void message_begin(char type);
// Appends the item and ";" unless the text would pass MESSAGE_TEXT_LIMIT;
// returns 1 when appended, 0 when not.
int16_t message_add_item(const char* item);
// Completes the message and sends it `repeat` times; returns its sequence.
// crc_check (CHECK_*) chooses the CRC-16 over the sum in raw framing;
// backspace_erase (BACKSPACE_ERASE) follows every byte with BS so that a
// terminal shows nothing. data_crc is
// left as it was.
int16_t message_send(int16_t repeat, int16_t crc_check, int16_t backspace_erase);

int16_t message_sequence();
void set_message_sequence(int16_t n);
LinkTickTime last_send_time();

}  // namespace tarnwick::link
