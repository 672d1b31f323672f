// When a line end looks at its host descriptor for input. Each look is a
// read call; made at every machine step it would cost a core while the
// module polls. So an end looks at most once a quarter of a character time,
// and at once when the machine's wait has seen the descriptor readable: bytes
// still reach the UART well within the character they arrive in.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::line {

class ReadGate {
public:
    // Even at the slowest speeds a modem change is seen within this.
    static constexpr int64_t MAX_INTERVAL_NS = 1'000'000;

    void set_char_time(int64_t char_time_ns) {
        m_interval_ns = std::clamp<int64_t>(char_time_ns / 4, 0, MAX_INTERVAL_NS);
    }
    void advance(int64_t now_ns) { m_now_ns = now_ns; }
    // The machine's wait saw the descriptor readable.
    void ready() { m_ready = true; }
    bool open() const {
        return m_ready || m_now_ns - m_last_look_ns >= m_interval_ns || m_now_ns < m_last_look_ns;
    }
    void looked() {
        m_ready = false;
        m_last_look_ns = m_now_ns;
    }

private:
    int64_t m_interval_ns = 0;
    int64_t m_now_ns = 0;
    int64_t m_last_look_ns = 0;
    bool m_ready = true;  // the first look is never held back
};

}  // namespace platform::line
