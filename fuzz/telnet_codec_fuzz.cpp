// The telnet codec through its public interface. Half the inputs are a
// server's bytes, decoded by a fresh codec and by one that has sent its own
// requests; the other half are data that one codec encodes for another,
// after the two have negotiated with each other or without negotiating,
// with breaks between the pieces: the data must come through unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec_checks.h"
#include "platform/line/telnet_codec.h"

namespace {

using namespace codec_fuzz;
using platform::line::ModemOutputs;
using platform::line::TelnetCodec;

constexpr int NEGOTIATION_ROUNDS = 8;

void decode_server_bytes(std::span<const std::byte> wire, uint8_t seed, bool started) {
    TelnetCodec whole;
    TelnetCodec pieces;
    if (started) {
        WireBytes requests;
        whole.start({}, requests);
        pieces.start({}, requests);
    }
    check_decoding(whole, pieces, wire, seed);
}

// Each codec's answers go to the other until both are quiet; two codecs that
// answer only changes of state never loop, and no data appear meanwhile.
void negotiate(TelnetCodec& a, TelnetCodec& b) {
    WireBytes to_a;
    WireBytes to_b;
    a.start({}, to_b);
    b.start({}, to_a);
    for (int round = 0; round < NEGOTIATION_ROUNDS && !(to_a.empty() && to_b.empty()); ++round) {
        WireBytes from_a;
        WireBytes from_b;
        const Decoded at_b = decode_in_reads(b, to_b, nullptr);
        const Decoded at_a = decode_in_reads(a, to_a, nullptr);
        require(at_a.received.empty() && at_b.received.empty(), "data out of a negotiation");
        to_a = at_b.reply;
        to_b = at_a.reply;
    }
    require(to_a.empty() && to_b.empty(), "a negotiation that never ends");
}

// One direction: from's pieces, each perhaps followed by a break toggle.
void carry(TelnetCodec& from, TelnetCodec& to, std::span<const std::byte> data, uint8_t seed) {
    Cuts cuts(seed);
    WireBytes wire;
    bool brk = false;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min(cuts.next(), data.size() - at);
        from.encode(data.subspan(at, n), wire);
        at += n;
        if (cuts.next() < 4) {
            brk = !brk;
            from.outputs_changed(ModemOutputs{.dtr = true, .rts = true, .brk = brk}, wire);
        }
    }
    const Decoded got = decode_in_reads(to, wire, &cuts);
    require(got.reply.empty(), "answers to plain data");
    require(data_of(got.received) == WireBytes(data.begin(), data.end()),
            "data changed on the way");
}

void round_trip(std::span<const std::byte> data, uint8_t seed, bool negotiated) {
    TelnetCodec a;
    TelnetCodec b;
    if (negotiated) negotiate(a, b);
    carry(a, b, data, seed);
    carry(b, a, data, static_cast<uint8_t>(seed + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = input[0];
    const uint8_t seed = input[1];
    const auto rest = std::as_bytes(std::span(input + 2, size - 2));
    if ((mode & 1) != 0) {
        decode_server_bytes(rest, seed, (mode & 2) != 0);
    } else {
        round_trip(rest, seed, (mode & 2) != 0);
    }
    return 0;
}
