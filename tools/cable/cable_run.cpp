// The main loop: service both joints, cross modem lines, move bytes both
// ways, then wait for a descriptor, the pacing or the next timed event.
#include "cable_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/line/host_clock.h"

namespace tarnwick::cable_tool {

namespace {

// Runs a two-ended virtual serial cable as one loop: each pass services both joints, checks
// whether an event cuts the data or drops the carrier, copies the modem lines across and moves
// bytes each way. run takes one clock reading per pass and hands it to step, finished and wait, so
// all three agree on the time. The cut and carrier flags are set but not cleared, so an event
// stays in force until the run ends. The two directions work on joints that CableRun owns.
constexpr int64_t NS_PER_SECOND = 1'000'000'000;
// Starting value of the timeout in wait, so the loop asks to sleep for 200 ms at most even when
// nothing is due.
constexpr int64_t LONGEST_WAIT_NS = 200'000'000;

NoiseSettings noise_of(const CableOptions& o) {
    return {o.bit_error_rate, o.burst_rate, o.burst_length_bytes, o.drop_rate};
}

// A negative value means no deadline, so earlier(200, -1) gives 200 and earlier(-1, 50) gives 50;
// a plain minimum would pick the -1.
int64_t earlier(int64_t a, int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

std::string direction_line(const char* name, const Direction& d) {
    const NoiseCounts& n = d.noise_counts();
    char busy[32];
    std::snprintf(busy, sizeof busy, "%.3f", d.busy_seconds());
    return std::string("tarnwick-cable: ") + name + " bytes=" + std::to_string(d.carried()) +
           " flipped_bits=" + std::to_string(n.bits_flipped) +
           " burst_bytes=" + std::to_string(n.burst_bytes) +
           " dropped=" + std::to_string(n.dropped) + " lost=" + std::to_string(d.lost()) +
           " busy_s=" + busy + "\n";
}

}  // namespace

std::unique_ptr<CableRun> CableRun::open(const CableOptions& options, std::string& why) {
    auto a = CableJoint::open(options.end_names[0], why);
    if (!a) return nullptr;
    auto b = CableJoint::open(options.end_names[1], why);
    if (!b) return nullptr;
    a->set_line_rate(options.speed_bps);
    b->set_line_rate(options.speed_bps);
    // Without a given seed the steady clock supplies one; statistics prints whichever was used, so
    // the same noise can be asked for again.
    const uint64_t seed = options.seed.value_or(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const uint32_t clock_speed =
        options.clock_speed ? options.clock_speed : platform::line::clock_speed_factor();
    return std::unique_ptr<CableRun>(
        new CableRun(options, std::move(a), std::move(b), seed, clock_speed));
}

// Each direction keeps references to the joints, so m_joints must stay declared before the
// directions: it is then built first and destroyed last. Seed 5 becomes 11 and 12, which starts
// the two noise streams differently.
CableRun::CableRun(const CableOptions& options, std::unique_ptr<CableJoint> a,
                   std::unique_ptr<CableJoint> b, uint64_t seed, uint32_t clock_speed)
    : m_options(options),
      m_joints{std::move(a), std::move(b)},
      m_seed(seed),
      m_clock_speed(clock_speed),
      m_a_to_b(*m_joints[0], *m_joints[1], noise_of(options), seed * 2 + 1, options.speed_bps,
               clock_speed),
      m_b_to_a(*m_joints[1], *m_joints[0], noise_of(options), seed * 2 + 2, options.speed_bps,
               clock_speed) {}

void CableRun::run() {
    m_start_ns = platform::line::monotonic_ns();
    for (;;) {
        const int64_t now_ns = platform::line::monotonic_ns();
        step(now_ns);
        if (finished(now_ns)) return;
        wait(now_ns);
    }
}

void CableRun::step(int64_t now_ns) {
    for (auto& joint : m_joints)
        joint->service(Direction::HELD_BYTES);
    note_joining(now_ns);
    apply_events(now_ns);
    cross_modem_lines();
    const std::optional<uint64_t> limit = byte_limit();
    m_a_to_b.run(now_ns, m_cut, limit);
    m_b_to_a.run(now_ns, m_cut, limit);
    // The bytes just moved may have reached a byte count, so events and lines are brought up to
    // date before the wait, not one pass later.
    apply_events(now_ns);
    cross_modem_lines();
}

void CableRun::note_joining(int64_t now_ns) {
    for (int side = 0; side < 2; ++side)
        if (m_joints[side]->connected()) m_ever_joined[side] = true;
    // Set once, so leaving and rejoining does not restart the time that timed events count from.
    if (!m_joined_ns && m_joints[0]->connected() && m_joints[1]->connected()) m_joined_ns = now_ns;
}

// Byte-count events fire once one direction has carried that many bytes.
void CableRun::apply_events(int64_t now_ns) {
    // The direction that carried more decides; the two counts are not added.
    const uint64_t most = std::max(m_a_to_b.carried(), m_b_to_a.carried());
    const double seconds = line_seconds(now_ns);
    if (m_options.cut_at_bytes && most >= *m_options.cut_at_bytes) m_cut = true;
    if (m_options.cut_at_seconds && seconds >= *m_options.cut_at_seconds) m_cut = true;
    if (m_options.carrier_drop_at_bytes && most >= *m_options.carrier_drop_at_bytes)
        m_carrier_dropped = true;
    if (m_options.carrier_drop_at_seconds && seconds >= *m_options.carrier_drop_at_seconds)
        m_carrier_dropped = true;
}

// The cut count also caps delivery, since a direction could otherwise carry a whole chunk past it
// before apply_events looks again.
std::optional<uint64_t> CableRun::byte_limit() const {
    return m_options.cut_at_bytes;
}

void CableRun::cross_modem_lines() {
    for (int side = 0; side < 2; ++side) {
        const platform::line::ModemOutputs other = m_joints[1 - side]->outputs();
        platform::line::ModemInputs inputs;
        inputs.cts = other.rts;
        inputs.dsr = other.dtr;
        // A dropped carrier clears DCD alone; DSR still follows the other side's DTR.
        inputs.dcd = other.dtr && !m_carrier_dropped;
        inputs.ri = false;
        m_joints[side]->set_inputs(inputs);
    }
}

// The -1 before joining is below every event time the parser accepts, so no timed event fires
// early. At clock speed 10, 3 host seconds after joining make 30 line seconds.
double CableRun::line_seconds(int64_t now_ns) const {
    if (!m_joined_ns) return -1;
    return double(now_ns - *m_joined_ns) * m_clock_speed / NS_PER_SECOND;
}

bool CableRun::finished(int64_t now_ns) const {
    if (stop_requested()) return true;
    if (m_options.duration_seconds > 0 &&
        double(now_ns - m_start_ns) >= m_options.duration_seconds * NS_PER_SECOND)
        return true;
    // Each end must have been connected at some time, not necessarily together, or the run would
    // stop before anyone joined. Bytes left in incoming keep the loop going until the directions
    // have taken them.
    const bool both_gone = !m_joints[0]->connected() && !m_joints[1]->connected();
    const bool all_crossed = m_joints[0]->incoming().empty() && m_joints[1]->incoming().empty();
    return m_ever_joined[0] && m_ever_joined[1] && both_gone && all_crossed;
}

void CableRun::wait(int64_t now_ns) {
    std::vector<WaitFd> fds;
    int64_t timeout_ns = LONGEST_WAIT_NS;
    for (const auto& joint : m_joints) {
        joint->add_wait_fds(fds);
        timeout_ns = earlier(timeout_ns, joint->max_wait_ns());
    }
    timeout_ns = earlier(timeout_ns, m_a_to_b.wait_ns());
    timeout_ns = earlier(timeout_ns, m_b_to_a.wait_ns());
    if (m_options.duration_seconds > 0) {
        const auto end_ns =
            m_start_ns + static_cast<int64_t>(m_options.duration_seconds * NS_PER_SECOND);
        // A limit already past gives 0, because earlier would take a negative value as no
        // deadline.
        timeout_ns = earlier(timeout_ns, std::max<int64_t>(0, end_ns - now_ns));
    }
    if (m_joined_ns) {
        for (const auto& at : {m_options.cut_at_seconds, m_options.carrier_drop_at_seconds}) {
            if (!at) continue;
            // Turns line seconds back into host time: 30 line seconds at clock speed 10 fall 3
            // host seconds after joining.
            const auto at_ns =
                *m_joined_ns + static_cast<int64_t>(*at * NS_PER_SECOND / m_clock_speed);
            // An event whose time has passed is left out, so it does not hold later waits at zero.
            if (at_ns > now_ns) timeout_ns = earlier(timeout_ns, at_ns - now_ns);
        }
    }
    wait_for(fds, timeout_ns);
}

std::string CableRun::statistics() const {
    std::string text = direction_line("A->B", m_a_to_b) + direction_line("B->A", m_b_to_a);
    text += "tarnwick-cable: seed=" + std::to_string(m_seed) + " cut=" + (m_cut ? "yes" : "no") +
            " carrier_dropped=" + (m_carrier_dropped ? "yes" : "no") + "\n";
    return text;
}

}  // namespace tarnwick::cable_tool
