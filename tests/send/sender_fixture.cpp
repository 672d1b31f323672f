/*
 * Builds and tears down the environment a sender test runs in, and generates its input files. The
 * constructor clears the module-wide records and points the global transfer log at a scratch file.
 * A test then opens the port, makes files and calls send, which counts the matches before running
 * send_files.
 */
#include "send/sender_fixture.h"

#include <fstream>
#include <sstream>

#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "send/send_files.h"
#include "send/sender_state.h"
#include "send/sending_side_reset.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace tarnwick::send {

// Larger machine steps than the default: with 1 us steps the interrupt
// transmitter of the test machine gets one byte out per BIOS tick only.
platform::pc::TestMachineOptions SenderFixture::machine_options() {
    platform::pc::TestMachineOptions options;
    options.step_ns = 20000;
    return options;
}

SenderFixture::SenderFixture() {
    // The member objects, machine included, already exist here, so the reset acts on globals only.
    reset_sending_side();
    m_log_path = dir.path() + "/transfer.log";
    settings::transfer_log.stream = std::fopen(m_log_path.c_str(), "a");
}

SenderFixture::~SenderFixture() {
    // Members are destroyed after this body, so this call still has the test machine; the driver
    // record is cleared only afterwards.
    serial::port_open(0, -1, 0, -1, -1, -1, serial::KEEP_FLAGS);
    serial::driver_state = {};
    if (settings::transfer_log.stream != nullptr) std::fclose(settings::transfer_log.stream);
    settings::transfer_log.stream = nullptr;
    compress::lzw_release();
}

void SenderFixture::open_port(int32_t baud, uint8_t flow_flags) {
    ASSERT_EQ(serial::port_open(1, -1, baud, serial::PARITY_NONE, 8, 1, flow_flags),
              serial::PORT_OK);
}

std::string SenderFixture::make_file(const std::string& name,
                                     const std::vector<uint8_t>& contents) {
    return dir.file(name, std::string(contents.begin(), contents.end()));
}

std::string SenderFixture::make_file(const std::string& name, std::size_t size, uint8_t seed) {
    return make_file(name, noise_bytes(size, seed));
}

int16_t SenderFixture::send(const std::vector<std::string>& specs) {
    uint16_t count = 0;
    int64_t total = 0;
    for (const auto& file_spec : specs) {
        platform::dos::FindData found;
        // A specification without a match adds nothing, and a file matched by two specifications
        // counts twice.
        for (bool more = platform::dos::find_first(file_spec, 0, found); more;
             more = platform::dos::find_next(found)) {
            ++count;
            total += found.size;
        }
    }
    return send(specs, count, static_cast<int32_t>(total));
}

int16_t SenderFixture::send(const std::vector<std::string>& specs, uint16_t count, int32_t total) {
    send_paths_begin(specs);
    return send_files(count, total);
}

std::string SenderFixture::log_text() {
    // The log is written through stdio but read through a separate stream, so buffered text must
    // reach the file first.
    std::fflush(settings::transfer_log.stream);
    std::ifstream in(m_log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> text_bytes(std::size_t size) {
    static const std::string line = "The quick brown fox jumps over the lazy dog. 0123456789\n";
    std::vector<uint8_t> out(size);
    // The line is 56 bytes long, so out[56] is 'T' again.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(line[i % line.size()]);
    return out;
}

std::vector<uint8_t> noise_bytes(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    // Xorshift would stay at zero forever; this start plus at most 255 neither wraps nor is zero.
    // Equal seeds give equal bytes, so tests can rebuild the expected contents.
    uint32_t x = 2463534242u + seed;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace tarnwick::send
