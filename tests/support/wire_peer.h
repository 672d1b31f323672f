// A second, independent reading of the line format for scripted-peer tests:
// it builds what the far side would put on the line (the receiver's
// printable-framed messages, the sender's raw-framed messages and data
// blocks) and takes apart what the module under test sent. It shares no code
// with src/link, so a fault there cannot hide in both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wire_peer {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t BS = 0x08;

enum class Check { Crc16, Sum };

// CRC-16 with the reflected CCITT polynomial, from `initial`, bit by bit.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t initial = 0);
// 16-bit arithmetic sum.
uint16_t sum16(std::span<const uint8_t> bytes, uint16_t initial = 0);
uint16_t check_of(std::span<const uint8_t> bytes, Check check);
Bytes to_bytes(const std::string& text);

// The text of a message without frame start and check: type, length byte,
// sequence byte, then each item followed by ";". `printable` adds the +32
// offsets to length and sequence.
Bytes message_text(char type, const std::vector<std::string>& items, int sequence, bool printable);

// A receiving-side message as it appears on the line: SOH, the text with
// sequence modulo 94, the 12-bit printable check. With `erase`, every byte
// is followed by BS and the last copy by 0x20 BS.
Bytes printable_message(char type, const std::vector<std::string>& items, int sequence,
                        bool erase = false, int repeat = 1);

// A sending-side message: SOH, the text with sequence modulo 256, the check
// low byte first, every 0x01 after the SOH doubled.
Bytes raw_message(char type, const std::vector<std::string>& items, int sequence, Check check);

// Data bytes with every 0x01 doubled, no trailer.
Bytes escaped(std::span<const uint8_t> bytes);
// A full data block: the data, the sequence byte and the check of data and
// sequence, low byte first, every 0x01 doubled.
Bytes data_block(std::span<const uint8_t> data, int sequence, Check check);

// Builds a sender's stream as the sending side numbers it: messages and
// blocks share one sequence counter, an answer ('R') restarts it at 0 and
// always carries a CRC-16. Data go in block by block; `data` may end inside
// a block, and `partial_item` then gives the "P%u,%u" item for it.
class SenderScript {
public:
    explicit SenderScript(uint16_t block_length, Check check = Check::Crc16)
        : m_block_length(block_length), m_check(check) {}

    SenderScript& answer(const std::vector<std::string>& items);  // 'R', sequence 0
    SenderScript& message(char type, const std::vector<std::string>& items);
    // Appends data bytes, closing a block with its trailer at every
    // block_length bytes.
    SenderScript& data(std::span<const uint8_t> bytes);
    SenderScript& data(const std::string& text) { return data(to_bytes(text)); }
    SenderScript& raw(std::span<const uint8_t> bytes);  // bytes as they are
    // "P<n>,<check>" for the data of the block begun, which it then ends.
    std::string partial_item();

    void set_check(Check check) { m_check = check; }
    void set_block_length(uint16_t length) { m_block_length = length; }
    int sequence() const { return m_sequence; }
    void set_sequence(int sequence) { m_sequence = sequence; }  // of the last frame sent
    const Bytes& bytes() const { return m_bytes; }

private:
    uint16_t m_block_length;
    Check m_check;
    int m_sequence = -1;
    Bytes m_block;  // data of the block begun
    Bytes m_bytes;
};

struct WireEvent {
    enum class Kind { Message, Block, PartialBlock, Stray };
    Kind kind = Kind::Stray;
    char type = 0;                   // Message
    int sequence = -1;               // Message, Block
    std::vector<std::string> items;  // Message: split at ";", empty pieces skipped
    std::string text;                // Message: the item text as it came
    Bytes data;                      // Block, PartialBlock: data bytes; Stray: the bytes
    bool check_ok = false;           // Message, Block, PartialBlock
};

// Takes apart what a receiving side sent: printable-framed messages among
// other bytes. BS bytes are dropped everywhere (erasing); inside a frame every
// byte outside 0x20..0x7E is ignored, as the sender's scanner does. Bytes
// outside frames (and frames that cannot be read) come out as Stray events.
std::vector<WireEvent> decode_printable(std::span<const uint8_t> line);

// Takes apart what a sending side sent, fed in pieces. Messages are checked
// with the CRC-16 for 'R' and the current check otherwise; the items of each
// message are followed: "B%d" sets the block length, "T%d" the check, "P%u,%u"
// closes the data begun as a PartialBlock (given before the message), and 'R' drops the data begun
// (the sender resends from the restart point).
class SenderStreamDecoder {
public:
    explicit SenderStreamDecoder(uint16_t block_length, Check check = Check::Crc16)
        : m_block_length(block_length), m_check(check) {}
    void feed(std::span<const uint8_t> bytes);
    std::vector<WireEvent>& events() { return m_events; }
    // Data bytes of the block begun, not yet closed.
    const Bytes& pending_data() const { return m_data; }
    // True while a message has begun and not yet ended.
    bool inside_message() const { return m_in_message; }

private:
    void take(uint8_t byte);
    void take_message_byte(uint8_t byte);
    void take_data_byte(uint8_t byte);
    void finish_message();
    void follow_items(const WireEvent& message);

    uint16_t m_block_length;
    Check m_check;
    bool m_escape = false;
    bool m_in_message = false;
    Bytes m_message;  // type, length, sequence, items, check
    Bytes m_data;
    Bytes m_trailer;
    std::vector<WireEvent> m_events;
};

// All events of one complete sender stream.
std::vector<WireEvent> decode_sender_stream(std::span<const uint8_t> line, uint16_t block_length,
                                            Check check = Check::Crc16);

}  // namespace wire_peer
