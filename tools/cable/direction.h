// One direction of the cable: bytes from one joint, through the noise and
// the pacing, to the other joint, with its counts.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "noise.h"
#include "platform/line/cable_joint.h"
#include "platform/line/pacing.h"

namespace tarnwick::cable_tool {

class Direction {
public:
    // Bytes held between the joints; the rest waits in the sending end.
    static constexpr std::size_t HELD_BYTES = 64;
    static constexpr uint32_t BURST_CHARS = 16;
    static constexpr int64_t BLOCKED_RETRY_NS = 1'000'000;

    Direction(platform::line::CableJoint& from, platform::line::CableJoint& to,
              const NoiseSettings& noise, uint64_t seed, uint32_t speed_bps, uint32_t clock_speed);

    // Moves what can move now. A cut direction loses what reaches it; a
    // byte limit stops delivery at exactly that many bytes.
    void run(int64_t now_ns, bool cut, std::optional<uint64_t> byte_limit);
    // Host time until the pacing lets the next byte go (-1: nothing waits).
    int64_t wait_ns() const;

    uint64_t carried() const { return m_carried; }
    uint64_t lost() const { return m_lost; }
    const NoiseCounts& noise_counts() const { return m_noise.counts(); }

private:
    void take_incoming(bool cut);
    void deliver(std::optional<uint64_t> byte_limit);

    platform::line::CableJoint& m_from;
    platform::line::CableJoint& m_to;
    Noise m_noise;
    bool m_paced;
    platform::line::Pacer m_pacer;
    std::deque<std::byte> m_held;
    bool m_blocked = false;  // the receiving joint took nothing last time
    uint64_t m_carried = 0;
    uint64_t m_lost = 0;
};

}  // namespace tarnwick::cable_tool
