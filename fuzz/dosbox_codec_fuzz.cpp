// The emulator's null-modem codec through its public interface. Half the
// inputs are the far side's bytes, decoded in one read and in many; the
// other half are data that one codec encodes for another with line changes
// (breaks among them) between the pieces: the data must come through
// unchanged, each break begun must arrive once, and the far lines must end
// as the sender's last outputs, crossed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec_checks.h"
#include "platform/line/dosbox_codec.h"

namespace {

using namespace codec_fuzz;
using platform::line::DosboxCodec;
using platform::line::ModemInputs;
using platform::line::ModemOutputs;

ModemOutputs outputs_from(std::size_t bits) {
    return {.dtr = (bits & 1) != 0, .rts = (bits & 2) != 0, .brk = (bits & 4) != 0};
}

void decode_far_bytes(std::span<const std::byte> wire, uint8_t seed) {
    DosboxCodec whole;
    DosboxCodec pieces;
    check_decoding(whole, pieces, wire, seed);
}

void round_trip(std::span<const std::byte> data, uint8_t seed) {
    Cuts cuts(seed);
    DosboxCodec from;
    DosboxCodec to;
    WireBytes wire;
    ModemOutputs outputs = outputs_from(seed);
    from.start(outputs, wire);
    std::size_t breaks = outputs.brk ? 1 : 0;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min(cuts.next(), data.size() - at);
        from.encode(data.subspan(at, n), wire);
        at += n;
        const std::size_t change = cuts.next();
        if (change < 8) {
            const ModemOutputs next = outputs_from(change);
            if (next.brk && !outputs.brk) ++breaks;
            outputs = next;
            from.outputs_changed(outputs, wire);
        }
    }
    const Decoded got = decode_in_reads(to, wire, &cuts);
    require(data_of(got.received) == WireBytes(data.begin(), data.end()),
            "data changed on the way");
    std::size_t breaks_seen = 0;
    for (const auto& r : got.received) {
        if (!r.errors.brk) continue;
        require(r.value == std::byte{0}, "a break that is not a 0 byte");
        ++breaks_seen;
    }
    require(breaks_seen == breaks, "a break lost or repeated");
    const ModemInputs crossed{
        .cts = outputs.rts, .dsr = outputs.dtr, .dcd = outputs.dtr, .ri = false};
    require(to.far_inputs() == crossed, "far lines other than the sender's outputs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = input[0];
    const uint8_t seed = input[1];
    const auto rest = std::as_bytes(std::span(input + 2, size - 2));
    if ((mode & 1) != 0) {
        decode_far_bytes(rest, seed);
    } else {
        round_trip(rest, seed);
    }
    return 0;
}
