// A line reads: letter, bytes, "bps" rate, "cps" rate, "errors" count, flow
// stops, block length, full path, -1. R received, S sent and confirmed, E
// failed, L ended by a lost carrier. The counts are the file's share, since
// the line before. A received file's rate is over the time since the line
// before; a sent file's outcome waits for the receiver's acknowledgement,
// which comes for several files at once, so its rate is that of all sent
// files so far over the time since the transfer began.
#include "shell/dszlog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace tarnwick::shell {

namespace {

constexpr int REASON_CARRIER_LOST = 3;

struct DszLog {
    std::FILE* stream = nullptr;
    bool any_line = false;
    serial::TickTime since = 0;
    serial::TickTime began = 0;
    long sent_so_far = 0;
    int16_t retries_before = 0;
    uint32_t holds_before = 0;
};
DszLog dsz_log;

std::string full_path(std::string_view path) {
    std::string text(path);
    if (text.empty() || text.front() == '/') return text;
    const auto directory = platform::dos::current_directory();
    if (!directory) return text;
    return *directory + (directory->ends_with('/') ? "" : "/") + text;
}

char letter(int sent, int reason_code) {
    // Files still unconfirmed when the carrier went have their own reasons.
    if (reason_code == REASON_CARRIER_LOST || (reason_code != 0 && serial::carrier_lost()))
        return 'L';
    if (reason_code != 0) return 'E';
    return sent ? 'S' : 'R';
}

void write_line(int sent, std::string_view name, std::string_view saved_as, int reason_code,
                int32_t bytes) {
    DszLog& d = dsz_log;
    const auto& lb = link::link_block;
    if (!d.any_line) d.since = d.began = lb.start_time;
    const long count = std::max<int32_t>(bytes, 0);
    if (sent) d.sent_so_far += count;
    const serial::tenths elapsed =
        std::max<serial::tenths>(serial::elapsed_tenths(sent ? d.began : d.since), 1);
    const long cps = (sent ? d.sent_so_far : count) * 10L / elapsed;
    const std::string path = full_path(sent || saved_as.empty() ? name : saved_as);
    std::fprintf(d.stream, "%c %6ld %5ld bps %4ld cps %3d errors %5lu %4u %s -1\n",
                 letter(sent, reason_code), count, static_cast<long>(serial::port_baud()), cps,
                 lb.retry_count - d.retries_before,
                 static_cast<unsigned long>(serial::driver_state.holds - d.holds_before),
                 static_cast<unsigned>(lb.block_length), path.c_str());
    std::fflush(d.stream);
    d.any_line = true;
    d.since = serial::tick_now();
    d.retries_before = lb.retry_count;
    d.holds_before = serial::driver_state.holds;
}

}  // namespace

void dszlog_open() {
    const auto name = platform::dos::env_lookup("DSZLOG");
    if (!name || name->empty()) return;
    dsz_log.stream = std::fopen(name->c_str(), "w");
    if (dsz_log.stream == nullptr) settings::fatal_error("Can't open %s as DSZLOG", name->c_str());
    settings::log_hooks.file_outcome = write_line;
}

}  // namespace tarnwick::shell
