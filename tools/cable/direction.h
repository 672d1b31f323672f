// One direction of the cable: bytes from one joint, through the noise and
// the pacing, to the other joint, with its counts.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "cable_joint.h"
#include "noise.h"
#include "platform/line/pacing.h"

namespace tarnwick::cable_tool {

class Direction {
public:
    // Bytes held between the joints; the rest waits in the sending end.
    static constexpr std::size_t HELD_BYTES = 64;
    // While bytes stream the cable wakes for a share of its pacing credit at
    // a time, not for every character; the rest of the credit makes up for
    // its own late wake-ups.
    static constexpr std::size_t WAKE_SHARE = 3;
    static constexpr int64_t BLOCKED_RETRY_NS = 1'000'000;

    Direction(CableJoint& from, CableJoint& to, const NoiseSettings& noise, uint64_t seed,
              uint32_t speed_bps, uint32_t clock_speed);

    // Moves what can move now. A cut direction loses what reaches it; a
    // byte limit stops delivery at exactly that many bytes.
    void run(int64_t now_ns, bool cut, std::optional<uint64_t> byte_limit);
    // Host time until the pacing lets the next byte go (-1: nothing waits).
    int64_t wait_ns() const;

    uint64_t carried() const { return m_carried; }
    // Host seconds from the first byte carried to the last (0 before two).
    double busy_seconds() const;
    uint64_t lost() const { return m_lost; }
    const NoiseCounts& noise_counts() const { return m_noise.counts(); }

private:
    void take_incoming(bool cut);
    void deliver(std::optional<uint64_t> byte_limit);

    CableJoint& m_from;
    CableJoint& m_to;
    Noise m_noise;
    bool m_paced;
    platform::line::Pacer m_pacer;
    std::deque<std::byte> m_held;
    bool m_blocked = false;  // the receiving joint took nothing last time
    uint64_t m_carried = 0;
    uint64_t m_lost = 0;
    int64_t m_now_ns = 0;
    int64_t m_first_ns = -1;  // when the first byte was carried
    int64_t m_last_ns = -1;
};

}  // namespace tarnwick::cable_tool
