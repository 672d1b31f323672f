// The sender under test on COM1 of a fresh test machine (virtual clock), with
// a scripted receiver on the line, an in-memory console for the panel and its
// keys, scratch files, and a transfer log in the scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "send/scripted_receiver.h"
#include "send/temp_files.h"
#include "support/test_console.h"
#include "support/test_machine.h"

namespace tarnwick::send {

class SenderFixture : public ::testing::Test {
protected:
    SenderFixture();
    ~SenderFixture() override;

    // Selects COM1 at the speed, by default without flow control, so that XON
    // and XOFF reach the receive ring like any other byte.
    void open_port(int32_t baud = 115200, uint8_t flow_flags = 0);
    // A scratch file; its path.
    std::string make_file(const std::string& name, const std::vector<uint8_t>& contents);
    std::string make_file(const std::string& name, std::size_t size, uint8_t seed = 1);
    // Runs send_files over the specifications with the count and total of
    // what they match now (as the SEND command counts them).
    int16_t send(const std::vector<std::string>& specs);
    // Runs send_files with the given count and total.
    int16_t send(const std::vector<std::string>& specs, uint16_t count, int32_t total);
    std::string log_text();

    platform::pc::TestMachine machine{machine_options()};
    platform::console::TestConsole console;
    ScriptedReceiver peer{machine};
    TempDir dir;

private:
    static platform::pc::TestMachineOptions machine_options();
    std::string m_log_path;
};

// Bytes that compress well (a repeated text), and bytes that do not.
std::vector<uint8_t> text_bytes(std::size_t size);
std::vector<uint8_t> noise_bytes(std::size_t size, uint8_t seed);

}  // namespace tarnwick::send
