// tarnwick-loopback: one process sends through the serial driver's
// transmitter, the other checks what arrives in receive_ring.
#include <cstdio>
#include <string>

#include "loopback_sides.h"
#include "platform/line/com_mapping.h"

int main(int argc, char** argv) {
    using namespace tarnwick::loopback;
    platform::line::prepare_host_streams();
    LoopbackOptions options;
    std::string why;
    if (!parse_loopback_options(argc, argv, options, why)) {
        std::fprintf(stderr, "tarnwick-loopback: %s\n%s", why.c_str(), LOOPBACK_USAGE);
        return 2;
    }
    return options.role == Role::Send ? run_sender(options) : run_receiver(options);
}
