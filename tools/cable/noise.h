// Damage on one direction of the cable: lost bytes, bursts that garble a
// run of bytes, and single flipped bits. The random draws depend only on the
// bytes of this direction, so a seed gives the same damage every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

namespace tarnwick::cable_tool {

struct NoiseSettings {
    double bit_error_rate = 0;
    double burst_rate = 0;
    uint32_t burst_length_bytes = 8;
    double drop_rate = 0;
};

struct NoiseCounts {
    uint64_t bits_flipped = 0;
    uint64_t burst_bytes = 0;
    uint64_t dropped = 0;
};

class Noise {
public:
    Noise(const NoiseSettings& settings, uint64_t seed);
    // The byte as it arrives, or nothing when it is lost.
    std::optional<std::byte> apply(std::byte value);
    const NoiseCounts& counts() const { return m_counts; }

private:
    uint64_t draw_bit_gap();

    NoiseSettings m_settings;
    std::mt19937_64 m_random;
    uint32_t m_burst_left = 0;
    // Bits that pass untouched before the next flipped one.
    uint64_t m_bits_to_error = 0;
    NoiseCounts m_counts;
};

}  // namespace tarnwick::cable_tool
