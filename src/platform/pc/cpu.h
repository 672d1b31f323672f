// The processor state the module touches: the interrupt flag and the
// interrupt vector table. Delivery itself is the machine's (at safe points).
#pragma once

#include <array>

#include "platform/pc/pc.h"

namespace platform::pc {

class Cpu {
public:
    bool interrupt_flag() const { return m_interrupt_flag; }
    void set_interrupt_flag(bool on) { m_interrupt_flag = on; }

    const InterruptVector& vector(int number) const { return m_vectors.at(number); }
    void set_vector(int number, InterruptVector v) { m_vectors.at(number) = v; }

private:
    // DOS programs start with interrupts enabled.
    bool m_interrupt_flag = true;
    std::array<InterruptVector, 256> m_vectors{};
};

}  // namespace platform::pc
