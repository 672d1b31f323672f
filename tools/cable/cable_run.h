// The cable's run: two joints, two directions, the events that cut it or
// drop its carrier, and the end of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cable_joint.h"
#include "direction.h"
#include "options.h"

namespace tarnwick::cable_tool {

class CableRun {
public:
    // Opens both joints; null and why when one cannot be opened.
    static std::unique_ptr<CableRun> open(const CableOptions& options, std::string& why);

    // Runs until the duration limit, both ends gone after joining, or a
    // stop signal.
    void run();
    // Statistics, one line each.
    std::string statistics() const;
    std::string description(int side) const { return m_joints[side]->description(); }

private:
    CableRun(const CableOptions& options, std::unique_ptr<CableJoint> a,
             std::unique_ptr<CableJoint> b, uint64_t seed, uint32_t clock_speed);
    void step(int64_t now_ns);
    void note_joining(int64_t now_ns);
    void apply_events(int64_t now_ns);
    void cross_modem_lines();
    bool finished(int64_t now_ns) const;
    void wait(int64_t now_ns);
    double line_seconds(int64_t now_ns) const;
    std::optional<uint64_t> byte_limit() const;

    CableOptions m_options;
    std::unique_ptr<CableJoint> m_joints[2];
    uint64_t m_seed;
    uint32_t m_clock_speed;
    Direction m_a_to_b;
    Direction m_b_to_a;
    int64_t m_start_ns = 0;
    std::optional<int64_t> m_joined_ns;  // when both ends were first joined
    bool m_ever_joined[2] = {false, false};
    bool m_cut = false;
    bool m_carrier_dropped = false;
};

}  // namespace tarnwick::cable_tool
