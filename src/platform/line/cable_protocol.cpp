// Encoding and decoding of the cable's frames.
#include "platform/line/cable_protocol.h"

#include <algorithm>

namespace platform::line::cable {

namespace {

// The length is cut to one byte here, so callers keep it at or below MAX_PAYLOAD_BYTES. A length
// of 256 would go out as 0, and the reader would then take the payload for the next headers.
void append_header(std::vector<std::byte>& out, FrameType type, std::size_t length) {
    out.push_back(static_cast<std::byte>(type));
    out.push_back(static_cast<std::byte>(length));
}

}  // namespace

// Outputs use bits 0 to 2 and inputs bits 4 to 7, so the two sets never overlap; DTR and RTS up
// without a break give 0x03.
uint8_t encode_outputs(ModemOutputs outputs) {
    return static_cast<uint8_t>((outputs.dtr ? MODEM_DTR : 0) | (outputs.rts ? MODEM_RTS : 0) |
                                (outputs.brk ? MODEM_BREAK : 0));
}

ModemOutputs decode_outputs(uint8_t bits) {
    return {(bits & MODEM_DTR) != 0, (bits & MODEM_RTS) != 0, (bits & MODEM_BREAK) != 0};
}

uint8_t encode_inputs(const ModemInputs& inputs) {
    return static_cast<uint8_t>((inputs.cts ? MODEM_CTS : 0) | (inputs.dsr ? MODEM_DSR : 0) |
                                (inputs.ri ? MODEM_RI : 0) | (inputs.dcd ? MODEM_DCD : 0));
}

ModemInputs decode_inputs(uint8_t bits) {
    // The values follow the field order of ModemInputs (cts, dsr, dcd, ri), not the order of the
    // bits. All are bool, so a swapped pair would still compile.
    return {(bits & MODEM_CTS) != 0, (bits & MODEM_DSR) != 0, (bits & MODEM_DCD) != 0,
            (bits & MODEM_RI) != 0};
}

void append_data(std::vector<std::byte>& out, std::span<const std::byte> data) {
    // 600 bytes become frames of 255, 255 and 90. Empty data appends nothing, not even a header.
    while (!data.empty()) {
        const std::size_t length = std::min(data.size(), MAX_PAYLOAD_BYTES);
        append_header(out, FrameType::Data, length);
        out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        data = data.subspan(length);
    }
}

void append_modem(std::vector<std::byte>& out, uint8_t bits) {
    append_header(out, FrameType::Modem, 1);
    out.push_back(static_cast<std::byte>(bits));
}

void append_format(std::vector<std::byte>& out, const LineFormat& format) {
    append_header(out, FrameType::Format, FORMAT_PAYLOAD_BYTES);
    // Low byte first, whatever the host's byte order: 9600 is 0x2580 and goes out as 80 25 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>(format.speed_bps >> shift));
    out.push_back(static_cast<std::byte>(format.data_bits));
    out.push_back(static_cast<std::byte>(format.parity));
    out.push_back(static_cast<std::byte>(format.stop_bits));
}

void append_ack(std::vector<std::byte>& out, std::size_t count) {
    // One frame can acknowledge at most 255 bytes, so a count of 300 goes out as 255 and 45. A
    // count of 0 sends no frame.
    while (count > 0) {
        const std::size_t part = std::min(count, MAX_PAYLOAD_BYTES);
        append_header(out, FrameType::Ack, 1);
        out.push_back(static_cast<std::byte>(part));
        count -= part;
    }
}

std::size_t ack_count(std::span<const std::byte> payload) {
    return payload.size() == 1 ? static_cast<std::size_t>(payload[0]) : 0;
}

std::optional<LineFormat> decode_format(std::span<const std::byte> payload) {
    // The exact size makes the fixed indexes 0 to 6 below valid.
    if (payload.size() != FORMAT_PAYLOAD_BYTES) return std::nullopt;
    LineFormat format;
    // A new LineFormat starts at 9600, and the loop only ORs bits in, so the speed has to be
    // cleared first.
    format.speed_bps = 0;
    for (int i = 0; i < 4; ++i)
        format.speed_bps |= static_cast<uint32_t>(payload[static_cast<std::size_t>(i)]) << (8 * i);
    format.data_bits = static_cast<uint8_t>(payload[4]);
    const auto parity = static_cast<uint8_t>(payload[5]);
    // Parity is checked because it becomes an enum value. Speed, data bits and stop bits are
    // returned as received, zero included.
    if (parity > static_cast<uint8_t>(Parity::Space)) return std::nullopt;
    format.parity = static_cast<Parity>(parity);
    format.stop_bits = static_cast<uint8_t>(payload[6]);
    return format;
}

void FrameReader::feed(std::span<const std::byte> bytes) {
    // Frames already consumed are erased here in one move and not in next(), because the payload
    // that next() returns points into m_buffer.
    if (m_start > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameReader::next() {
    while (buffered() >= FRAME_HEADER_BYTES) {
        const auto type = static_cast<FrameType>(m_buffer[m_start]);
        const auto length = static_cast<std::size_t>(m_buffer[m_start + 1]);
        // Nothing is consumed until the frame is whole. With a length byte of 7 and only 5 payload
        // bytes present, 7 is less than 9, so m_start stays and a later call reads the same header
        // again.
        if (buffered() < FRAME_HEADER_BYTES + length) return std::nullopt;
        const std::span<const std::byte> payload(m_buffer.data() + m_start + FRAME_HEADER_BYTES,
                                                 length);
        // Moving on before the type is checked is what skips an unknown frame: the loop then
        // continues at the next header.
        m_start += FRAME_HEADER_BYTES + length;
        if (type == FrameType::Data || type == FrameType::Modem || type == FrameType::Format ||
            type == FrameType::Ack)
            return Frame{type, payload};
    }
    return std::nullopt;
}

}  // namespace platform::line::cable
