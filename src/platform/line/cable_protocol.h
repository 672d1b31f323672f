// The wire between a "cable:" line end and tarnwick-cable: a Unix stream
// socket carrying frames of one type byte, one length byte (0..255) and that
// many payload bytes. Frames of an unknown type are skipped by length.
//
//   'D' n bytes   data, in line order (end -> cable and cable -> end)
//   'M' 1 byte    end -> cable: the end's outputs (MODEM_DTR, MODEM_RTS, MODEM_BREAK)
//                 cable -> end: the end's inputs (MODEM_CTS, MODEM_DSR, MODEM_RI, MODEM_DCD)
//   'F' 7 bytes   end -> cable: the programmed format, speed in bits per second
//                 (4 bytes, little-endian), data bits, parity (0 none, 1 odd,
//                 2 even, 3 mark, 4 space), stop bits
//                 cable -> end: the rate the cable paces at, in the same form,
//                 sent first when an end connects (only by a paced cable)
//   'A' 1 byte    n (1..255) more of the receiver's data bytes have been taken:
//                 by the UART (end -> cable) or off the cable, delivered or
//                 lost (cable -> end)
//
// The cable sends 'M' when an end connects (after its 'F') and whenever its inputs change;
// an end sends 'M' when it connects and whenever its outputs change.
// An end keeps at most WINDOW_BYTES of its data unacknowledged: the cable
// acknowledges them as it hands them on, so after an XOFF no more than that
// is still on its way out of the end that got it. The cable keeps at most
// DELIVERY_WINDOW_BYTES unacknowledged towards an end: that is the wire's
// length, deep enough that a receiver woken late can take what waited in one
// go, and so carry more than the line's rate until it has caught up (a pty
// sender cannot be held by acknowledgements). An end acknowledges in batches
// of ACK_BATCH_BYTES, and the rest once its line has been quiet for a
// character time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/line/line_end.h"

namespace platform::line::cable {

enum class FrameType : uint8_t { Data = 'D', Modem = 'M', Format = 'F', Ack = 'A' };

inline constexpr uint8_t MODEM_DTR = 0x01, MODEM_RTS = 0x02, MODEM_BREAK = 0x04;
inline constexpr uint8_t MODEM_CTS = 0x10, MODEM_DSR = 0x20, MODEM_RI = 0x40, MODEM_DCD = 0x80;

inline constexpr std::size_t FRAME_HEADER_BYTES = 2;
inline constexpr std::size_t MAX_PAYLOAD_BYTES = 255;
inline constexpr std::size_t FORMAT_PAYLOAD_BYTES = 7;
inline constexpr std::size_t WINDOW_BYTES = MAX_CATCH_UP_CHARS;
inline constexpr std::size_t DELIVERY_WINDOW_BYTES = 256;
inline constexpr std::size_t ACK_BATCH_BYTES = 32;

uint8_t encode_outputs(ModemOutputs outputs);
ModemOutputs decode_outputs(uint8_t bits);
uint8_t encode_inputs(const ModemInputs& inputs);
ModemInputs decode_inputs(uint8_t bits);

// Appends frames to out; data longer than one frame takes several.
void append_data(std::vector<std::byte>& out, std::span<const std::byte> data);
void append_modem(std::vector<std::byte>& out, uint8_t bits);
void append_format(std::vector<std::byte>& out, const LineFormat& format);
void append_ack(std::vector<std::byte>& out, std::size_t count);
// The count an 'A' frame carries; 0 when it is malformed.
std::size_t ack_count(std::span<const std::byte> payload);
std::optional<LineFormat> decode_format(std::span<const std::byte> payload);

struct Frame {
    FrameType type{};
    std::span<const std::byte> payload;  // valid until the next feed()/next()
};

// Splits a byte stream into frames; a frame split across reads waits for
// the rest.
class FrameReader {
public:
    void feed(std::span<const std::byte> bytes);
    std::optional<Frame> next();
    std::size_t buffered() const { return m_buffer.size() - m_start; }

private:
    std::vector<std::byte> m_buffer;
    std::size_t m_start = 0;
};

}  // namespace platform::line::cable
