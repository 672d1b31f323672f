// The line format read a second time, plainly: bitwise CRC, byte vectors,
// one state machine per direction.
#include "wire_peer.h"

#include <cstdlib>

namespace wire_peer {

namespace {

// Builds line bytes for both directions and takes them apart again into WireEvents. Checks cover
// the plain bytes, never the doubled ones, so the sender-side decoder undoes the doubling of 0x01
// before it checks anything. SenderScript and SenderStreamDecoder each hold a check and a block
// length and pass the items of their messages through follow_settings, which keeps the two in
// step. A new setting takes effect only after the message that carries it has been built or
// checked.
constexpr int PRINTABLE_OFFSET = 32;

void append(Bytes& to, std::span<const uint8_t> bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

void append_escaped(Bytes& to, uint8_t byte) {
    if (byte == SOH) to.push_back(SOH);
    to.push_back(byte);
}

// Never yields an empty item, which follow_items relies on when it reads item[0]. "a;;b" gives "a"
// and "b", and a last piece without ";" still counts.
std::vector<std::string> split_items(const std::string& text) {
    std::vector<std::string> items;
    std::string piece;
    for (char c : text) {
        if (c == ';') {
            if (!piece.empty()) items.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) items.push_back(piece);
    return items;
}

// Follows the "T%d" and "B%d" items a sender message carries.
void follow_settings(const std::vector<std::string>& items, Check& check, uint16_t& block_length) {
    for (const auto& item : items) {
        if (item.size() < 2) continue;
        // Text without digits after the letter parses as 0, which none of the branches below
        // accepts, so such an item changes nothing.
        const long value = std::strtol(item.c_str() + 1, nullptr, 10);
        if (item[0] == 'T' && value == 2) check = Check::Crc16;
        if (item[0] == 'T' && value == 1) check = Check::Sum;
        if (item[0] == 'B' && value > 0) block_length = static_cast<uint16_t>(value);
    }
}

WireEvent stray_event(Bytes bytes) {
    WireEvent e;
    e.kind = WireEvent::Kind::Stray;
    e.data = std::move(bytes);
    return e;
}

}  // namespace

// Nothing is inverted at the end, so a check can be continued over pieces: passing the result for
// the first part as initial for the second gives the value of the whole.
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t initial) {
    uint16_t crc = initial;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Bits leave at the low end, so the polynomial is the bit-reversed form of 0x1021.
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

uint16_t sum16(std::span<const uint8_t> bytes, uint16_t initial) {
    uint16_t sum = initial;
    for (uint8_t byte : bytes)
        sum = static_cast<uint16_t>(sum + byte);
    return sum;
}

uint16_t check_of(std::span<const uint8_t> bytes, Check check) {
    return check == Check::Crc16 ? crc16(bytes) : sum16(bytes);
}

Bytes to_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes message_text(char type, const std::vector<std::string>& items, int sequence, bool printable) {
    // The two zeros hold the places of length and sequence; the length is known only once the
    // items are in.
    Bytes text{static_cast<uint8_t>(type), 0, 0};
    for (const auto& item : items) {
        append(text, to_bytes(item));
        text.push_back(';');
    }
    const int offset = printable ? PRINTABLE_OFFSET : 0;
    // The length counts the whole text with its three leading bytes, but not the check. Items "T2"
    // and "B512" give 3 + 3 + 5 = 11, sent as 43 ('+') when printable. The longest printable text
    // is 94 bytes, since 94 + 32 is 0x7E, the last value decode_printable keeps.
    text[1] = static_cast<uint8_t>(text.size() + static_cast<std::size_t>(offset));
    text[2] = static_cast<uint8_t>(sequence + offset);
    return text;
}

Bytes printable_message(char type, const std::vector<std::string>& items, int sequence, bool erase,
                        int repeat) {
    Bytes text = message_text(type, items, sequence % 94, true);
    const uint16_t sum = sum16(text);
    // The low 12 bits of the sum travel as two 6-bit halves, low half first, each moved into
    // 0x20..0x5F. A sum of 0x0123 gives 0x23 + 32 = 67 and 4 + 32 = 36; the top four bits are not
    // sent.
    text.push_back(static_cast<uint8_t>((sum & 0x3F) + PRINTABLE_OFFSET));
    text.push_back(static_cast<uint8_t>(((sum >> 6) & 0x3F) + PRINTABLE_OFFSET));
    Bytes frame{SOH};
    for (uint8_t byte : text)
        append_escaped(frame, byte);
    Bytes line;
    for (int copy = 0; copy < repeat; ++copy) {
        for (uint8_t byte : frame) {
            line.push_back(byte);
            if (erase) line.push_back(BS);
        }
    }
    // Sent once, after all copies. A decoder that drops BS is left with the space as a stray byte
    // behind the last frame.
    if (erase) {
        line.push_back(' ');
        line.push_back(BS);
    }
    return line;
}

Bytes raw_message(char type, const std::vector<std::string>& items, int sequence, Check check) {
    Bytes text = message_text(type, items, sequence % 256, false);
    const uint16_t value = check_of(text, check);
    text.push_back(static_cast<uint8_t>(value & 0xFF));
    text.push_back(static_cast<uint8_t>(value >> 8));
    // The opening SOH stays single: an SOH followed by anything but another SOH is what marks a
    // message start in SenderStreamDecoder::feed.
    Bytes line{SOH};
    for (uint8_t byte : text)
        append_escaped(line, byte);
    return line;
}

Bytes escaped(std::span<const uint8_t> bytes) {
    Bytes line;
    for (uint8_t byte : bytes)
        append_escaped(line, byte);
    return line;
}

Bytes data_block(std::span<const uint8_t> data, int sequence, Check check) {
    Bytes covered(data.begin(), data.end());
    covered.push_back(static_cast<uint8_t>(sequence % 256));
    const uint16_t value = check_of(covered, check);
    covered.push_back(static_cast<uint8_t>(value & 0xFF));
    covered.push_back(static_cast<uint8_t>(value >> 8));
    return escaped(covered);
}

SenderScript& SenderScript::answer(const std::vector<std::string>& items) {
    // message() counts up before it sends, so -1 makes the answer number 0. Data of a block begun
    // earlier are forgotten here, just as the decoder drops them on 'R'.
    m_sequence = -1;
    m_block.clear();
    return message('R', items);
}

SenderScript& SenderScript::message(char type, const std::vector<std::string>& items) {
    m_sequence = (m_sequence + 1) % 256;
    // Built before follow_settings runs, so a message that carries "T1" still goes out under the
    // check in force until then.
    append(m_bytes, raw_message(type, items, m_sequence, type == 'R' ? Check::Crc16 : m_check));
    follow_settings(items, m_check, m_block_length);
    return *this;
}

SenderScript& SenderScript::data(std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) {
        m_block.push_back(byte);
        // Each byte goes out at once rather than with its finished block, so a message can be
        // placed in the middle of a block. m_block keeps the plain bytes for the check and the
        // length count. With length 4, six bytes close one block and leave two begun.
        append_escaped(m_bytes, byte);
        if (m_block.size() < m_block_length) continue;
        // The data bytes are out already; the trailer closes the block.
        m_sequence = (m_sequence + 1) % 256;
        Bytes covered = m_block;
        covered.push_back(static_cast<uint8_t>(m_sequence));
        const uint16_t value = check_of(covered, m_check);
        const Bytes trailer{static_cast<uint8_t>(m_sequence), static_cast<uint8_t>(value & 0xFF),
                            static_cast<uint8_t>(value >> 8)};
        append(m_bytes, escaped(trailer));
        m_block.clear();
    }
    return *this;
}

// Leaves the sequence and the block begun untouched, so these bytes count toward neither.
SenderScript& SenderScript::raw(std::span<const uint8_t> bytes) {
    append(m_bytes, bytes);
    return *this;
}

std::string SenderScript::partial_item() {
    // Unlike a full block's check, this one covers the data alone, without a sequence byte. An
    // empty block gives "P0,0" under either check. Call it before the message that is to carry the
    // item.
    const std::string item =
        "P" + std::to_string(m_block.size()) + "," + std::to_string(check_of(m_block, m_check));
    m_block.clear();
    return item;
}

std::vector<WireEvent> decode_printable(std::span<const uint8_t> line) {
    std::vector<WireEvent> events;
    Bytes stray;
    Bytes frame;
    bool in_frame = false;
    auto flush_stray = [&] {
        if (!stray.empty()) events.push_back(stray_event(std::move(stray)));
        stray.clear();
    };
    // The SOH is not kept in frame, so it is put back to make the stray bytes complete.
    auto drop_frame = [&] {
        stray.push_back(SOH);
        append(stray, frame);
        in_frame = false;
    };
    for (uint8_t byte : line) {
        if (byte == BS) continue;
        // There is no doubling in this direction: an SOH inside a frame means that the frame was
        // cut short. It is dropped before the flush so that its bytes come out ahead of the next
        // message.
        if (byte == SOH) {
            if (in_frame) drop_frame();
            flush_stray();
            in_frame = true;
            frame.clear();
            continue;
        }
        if (!in_frame) {
            stray.push_back(byte);
            continue;
        }
        if (byte < 0x20 || byte > 0x7E) continue;
        frame.push_back(byte);
        if (frame.size() < 2) continue;
        const int n = frame[1] - PRINTABLE_OFFSET;
        // The length includes type, length and sequence, so less than 3 is impossible, and the
        // item range taken below would run backwards.
        if (n < 3) {
            drop_frame();
            continue;
        }
        // Complete once the two check characters behind the n text bytes are in.
        if (frame.size() < static_cast<std::size_t>(n) + 2) continue;
        WireEvent e;
        e.kind = WireEvent::Kind::Message;
        e.type = static_cast<char>(frame[0]);
        e.sequence = frame[2] - PRINTABLE_OFFSET;
        e.text.assign(frame.begin() + 3, frame.begin() + n);
        e.items = split_items(e.text);
        const uint16_t sum = sum16(std::span(frame).first(static_cast<std::size_t>(n)));
        e.check_ok = frame[n] == (sum & 0x3F) + PRINTABLE_OFFSET &&
                     frame[n + 1] == ((sum >> 6) & 0x3F) + PRINTABLE_OFFSET;
        events.push_back(std::move(e));
        in_frame = false;
    }
    if (in_frame) drop_frame();
    flush_stray();
    return events;
}

void SenderStreamDecoder::feed(std::span<const uint8_t> bytes) {
    for (uint8_t byte : bytes) {
        // m_escape outlives the call, so an SOH that ends one piece is settled by the first byte
        // of the next.
        if (m_escape) {
            m_escape = false;
            if (byte == SOH) {
                take(SOH);
                continue;
            }
            // A new message start inside a message means the old one never finished; what came of
            // it is reported as Stray. m_data is left alone, so a block interrupted by a message
            // goes on afterwards.
            if (m_in_message) {
                Bytes broken{SOH};
                append(broken, m_message);
                m_events.push_back(stray_event(std::move(broken)));
            }
            m_in_message = true;
            m_message.clear();
            take_message_byte(byte);
            continue;
        }
        if (byte == SOH) {
            m_escape = true;
            continue;
        }
        take(byte);
    }
}

void SenderStreamDecoder::take(uint8_t byte) {
    if (m_in_message) {
        take_message_byte(byte);
    } else {
        take_data_byte(byte);
    }
}

void SenderStreamDecoder::take_message_byte(uint8_t byte) {
    m_message.push_back(byte);
    if (m_message.size() < 2) return;
    const std::size_t n = m_message[1];
    // After a length too small to be real, the following bytes are read as block data until the
    // next single SOH.
    if (n < 3) {
        Bytes broken{SOH};
        append(broken, m_message);
        m_events.push_back(stray_event(std::move(broken)));
        m_in_message = false;
        return;
    }
    if (m_message.size() == n + 2) finish_message();
}

void SenderStreamDecoder::take_data_byte(uint8_t byte) {
    // The block length alone tells data from trailer: once m_data is full, the next three bytes
    // are the sequence and the check. A wrong length would shift every later block.
    if (m_data.size() < m_block_length) {
        m_data.push_back(byte);
        return;
    }
    m_trailer.push_back(byte);
    if (m_trailer.size() < 3) return;
    WireEvent e;
    e.kind = WireEvent::Kind::Block;
    e.sequence = m_trailer[0];
    Bytes covered = m_data;
    covered.push_back(m_trailer[0]);
    e.check_ok = check_of(covered, m_check) == (m_trailer[1] | (m_trailer[2] << 8));
    e.data = std::move(m_data);
    m_events.push_back(std::move(e));
    m_data.clear();
    m_trailer.clear();
}

void SenderStreamDecoder::finish_message() {
    const std::size_t n = m_message[1];
    WireEvent e;
    e.kind = WireEvent::Kind::Message;
    e.type = static_cast<char>(m_message[0]);
    e.sequence = m_message[2];
    e.text.assign(m_message.begin() + 3, m_message.begin() + static_cast<long>(n));
    e.items = split_items(e.text);
    // follow_items runs further down, so the message is still checked with the setting that was in
    // force when it was sent.
    const Check check = e.type == 'R' ? Check::Crc16 : m_check;
    const uint16_t value = check_of(std::span(m_message).first(n), check);
    e.check_ok = value == (m_message[n] | (m_message[n + 1] << 8));
    m_in_message = false;
    // A partial block closed by this message comes out before it.
    follow_items(e);
    m_events.push_back(std::move(e));
}

void SenderStreamDecoder::follow_items(const WireEvent& message) {
    // Comes before the items, so a "P" item in an answer would meet empty data.
    if (message.type == 'R') {
        m_data.clear();
        m_trailer.clear();
    }
    for (const auto& item : message.items) {
        if (item[0] != 'P') continue;
        const long count = std::strtol(item.c_str() + 1, nullptr, 10);
        const auto comma = item.find(',');
        // -1 equals no 16-bit check, so an item without a comma yields a PartialBlock with
        // check_ok false.
        const long check =
            comma == std::string::npos ? -1 : std::strtol(item.c_str() + comma + 1, nullptr, 10);
        WireEvent e;
        e.kind = WireEvent::Kind::PartialBlock;
        e.check_ok =
            static_cast<long>(m_data.size()) == count && check == check_of(m_data, m_check);
        e.data = std::move(m_data);
        m_events.push_back(std::move(e));
        m_data.clear();
        m_trailer.clear();
    }
    // Last, because the "P" items above must be checked under the old setting even if the same
    // message carries a "T".
    follow_settings(message.items, m_check, m_block_length);
}

std::vector<WireEvent> decode_sender_stream(std::span<const uint8_t> line, uint16_t block_length,
                                            Check check) {
    SenderStreamDecoder decoder(block_length, check);
    // Data or a message still unfinished at the end of the line produce no event; callers that
    // need them use the decoder class and its pending_data.
    decoder.feed(line);
    return decoder.events();
}

}  // namespace wire_peer
