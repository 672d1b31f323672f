// Command line of tarnwick-loopback, the two-process serial driver check.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::loopback {

enum class Role { Send, Receive };
enum class Handshake { Xoff, RtsCts };

struct LoopbackOptions {
    Role role = Role::Send;
    int port = 1;
    int32_t baud = 115200;
    uint32_t length_bytes = 1u << 20;
    Handshake handshake = Handshake::Xoff;
    // The receiver stops reading for pause_tenths after every pause_every_bytes,
    // so that the ring fills and the sender must be held.
    uint32_t pause_every_bytes = 16384;
    int32_t pause_tenths = 5;
    // How long either side waits for the other before giving up.
    int32_t wait_tenths = 3000;
};

// False and why when the command line is wrong.
bool parse_loopback_options(int argc, char** argv, LoopbackOptions& options, std::string& why);

extern const char* const LOOPBACK_USAGE;

}  // namespace tarnwick::loopback
