// A fresh machine and fresh driver state for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/transmit.h"
#include "support/test_machine.h"

namespace tarnwick::serial::testing {

void reset_driver_state();

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override { reset_driver_state(); }
    void TearDown() override { reset_driver_state(); }

    // Selects COM1 at 9600 8N1 with the given flags.
    void open_com1(PortFlags flags, int32_t baud = 9600);
    // Lets the machine run (the module polling the clock) until done() or
    // until `ticks` ticks have passed; false on the time limit.
    template <typename Done>
    bool run_until(Done done, int ticks = 2000) {
        TickTime t0 = tick_now();
        while (!done()) {
            if (tick_now() - t0 > ticks) return false;
        }
        return true;
    }
    // Queues bytes from the peer and lets the handler store them all.
    void receive_bytes(const std::vector<uint8_t>& bytes);
    std::vector<std::string> log_lines();

    platform::pc::TestMachine m;
};

}  // namespace tarnwick::serial::testing
