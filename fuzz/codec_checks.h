// What the codec fuzz targets ask of every wire codec, through its public
// interface only: whatever the peer sends, decoding gives the same data,
// answers and far lines however the wire is cut into reads, and never more
// data or answers than there were wire bytes (memory stays flat); and what
// one codec encodes, another decodes back unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <span>
#include <vector>

#include "platform/line/wire_codec.h"

namespace codec_fuzz {

using platform::line::ReceivedByte;
using platform::line::WireBytes;
using platform::line::WireCodec;

inline void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "codec fuzz: %s\n", what);
    std::abort();
}

// Lengths of reads (0..15, an empty read included) from a seed.
class Cuts {
public:
    explicit Cuts(uint8_t seed) : m_state(0x9E3779B9u ^ seed) {}
    std::size_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state % 16;
    }

private:
    uint32_t m_state;
};

struct Decoded {
    std::vector<ReceivedByte> received;
    WireBytes reply;
};

inline Decoded decode_in_reads(WireCodec& codec, std::span<const std::byte> wire, Cuts* cuts) {
    std::deque<ReceivedByte> received;
    Decoded out;
    std::size_t at = 0;
    do {
        const std::size_t n =
            cuts == nullptr ? wire.size() : std::min(cuts->next(), wire.size() - at);
        codec.decode(wire.subspan(at, n), received, out.reply);
        at += n;
    } while (at < wire.size());
    out.received.assign(received.begin(), received.end());
    return out;
}

inline bool same_bytes(const std::vector<ReceivedByte>& a, const std::vector<ReceivedByte>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i].errors;
        const auto& y = b[i].errors;
        if (a[i].value != b[i].value || x.parity != y.parity || x.framing != y.framing ||
            x.overrun != y.overrun || x.brk != y.brk) {
            return false;
        }
    }
    return true;
}

// Two codecs in the same state decode the wire, one in one read and one in
// reads of the lengths the seed gives.
inline void check_decoding(WireCodec& whole, WireCodec& pieces, std::span<const std::byte> wire,
                           uint8_t seed) {
    Cuts cuts(seed);
    const Decoded a = decode_in_reads(whole, wire, nullptr);
    const Decoded b = decode_in_reads(pieces, wire, &cuts);
    require(same_bytes(a.received, b.received), "data differ with the reads' lengths");
    require(a.reply == b.reply, "answers differ with the reads' lengths");
    require(whole.far_inputs() == pieces.far_inputs(), "far lines differ with the reads' lengths");
    require(a.received.size() <= wire.size(), "more data than wire bytes");
    require(a.reply.size() <= wire.size(), "more answer bytes than wire bytes");
}

// The data bytes (no line error) of what was decoded.
inline WireBytes data_of(const std::vector<ReceivedByte>& received) {
    WireBytes out;
    for (const ReceivedByte& r : received) {
        const auto& e = r.errors;
        if (!e.parity && !e.framing && !e.overrun && !e.brk) out.push_back(r.value);
    }
    return out;
}

}  // namespace codec_fuzz
