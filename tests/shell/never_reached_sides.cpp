// Stand-ins for the two sides' entries, for shell tests that end before any
// transfer starts. Reaching one is a test failure: they abort.
#include <cstdio>
#include <cstdlib>

#include "receive/receive_files.h"
#include "send/send_files.h"

namespace tarnwick::receive {
int16_t receive_files(int16_t) {
    std::fputs("receive_files reached in a shell test\n", stderr);
    std::abort();
}
}  // namespace tarnwick::receive

namespace tarnwick::send {
void send_paths_begin(const std::vector<std::string>&) {
    std::fputs("send_paths_begin reached in a shell test\n", stderr);
    std::abort();
}
int16_t send_files(uint16_t, int32_t) {
    std::fputs("send_files reached in a shell test\n", stderr);
    std::abort();
}
}  // namespace tarnwick::send
