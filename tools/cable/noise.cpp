// Bit errors are placed by drawing the gap to the next one, so a low rate
// costs one draw per error rather than one per bit.
#include "noise.h"

#include <limits>

namespace tarnwick::cable_tool {

namespace {

// Damages one byte at a time: a drop is tried first, then a burst, and only a byte that escapes
// both is walked bit by bit against the countdown to the next error. One generator serves all
// draws, so their order is part of what a seed reproduces.
constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();

bool chance(std::mt19937_64& random, double p) {
    if (p <= 0) return false;
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

}  // namespace

Noise::Noise(const NoiseSettings& settings, uint64_t seed) : m_settings(settings), m_random(seed) {
    m_bits_to_error = draw_bit_gap();
}

uint64_t Noise::draw_bit_gap() {
    if (m_settings.bit_error_rate <= 0) return NEVER;
    // geometric_distribution needs a probability strictly between 0 and 1, so a rate of 1 gets its
    // constant gap here.
    if (m_settings.bit_error_rate >= 1) return 0;
    return std::geometric_distribution<uint64_t>(m_settings.bit_error_rate)(m_random);
}

std::optional<std::byte> Noise::apply(std::byte value) {
    if (chance(m_random, m_settings.drop_rate)) {
        ++m_counts.dropped;
        return std::nullopt;
    }
    if (m_burst_left == 0 && chance(m_random, m_settings.burst_rate))
        m_burst_left = m_settings.burst_length_bytes;
    if (m_burst_left > 0) {
        --m_burst_left;
        ++m_counts.burst_bytes;
        return static_cast<std::byte>(std::uniform_int_distribution<int>(0, 255)(m_random));
    }
    // A gap of 10 spends 8 on this byte and 2 on bits 0 and 1 of the next, then flips its bit 2
    // (0x04).
    for (int bit = 0; bit < 8; ++bit) {
        if (m_bits_to_error == NEVER) break;
        if (m_bits_to_error > 0) {
            --m_bits_to_error;
            continue;
        }
        value ^= static_cast<std::byte>(1u << bit);
        ++m_counts.bits_flipped;
        m_bits_to_error = draw_bit_gap();
    }
    return value;
}

}  // namespace tarnwick::cable_tool
