// A whole SEND of two small files against a receiver whose messages are the
// input: every line of it one message, framed with a good check (or, when
// the first byte asks, put on the line as it is, for the message scanner),
// the first at the start, then a regular start request unless the first
// byte leaves it out, and each further line as the next frame of the
// sender's stream arrives. The sender must end by itself with a result of
// its table, a block length and time-out within what the items may set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "send/scripted_receiver.h"
#include "send/send_files.h"
#include "send/sender_state.h"
#include "send/sending_side_reset.h"
#include "send/temp_files.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "settings/settings.h"
#include "support/test_console.h"
#include "support/test_machine.h"

namespace {

using namespace tarnwick;

// Flags in the input's first byte.
constexpr uint8_t NO_START_REQUEST = 0x01;  // only the input's lines: no regular start request
constexpr uint8_t RAW_LINES = 0x02;         // lines go on the line unframed
constexpr uint8_t NO_FINAL_ANSWER = 0x04;
constexpr uint8_t CHECKSUM_SETTING = 0x08;
constexpr uint8_t COMPRESS_SETTING_OFF = 0x10;

constexpr int64_t FIRST_LINE_MS = 50;

// Room for the items in one message of at most 94 characters.
constexpr std::size_t MAX_LINE = 80;

struct Files {
    send::TempDir dir;
    std::vector<std::string> paths;
};
Files* files = nullptr;

std::string pattern_bytes(std::size_t size, bool compressible) {
    std::string out(size, ' ');
    uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = compressible ? "abcd\n"[i % 5] : static_cast<char>(x >> 24);
    }
    return out;
}

// In a framed line, byte 0x80 + i stands for the number EDGE_NUMBERS[i]: the
// edges of the fields' widths are one byte away instead of many digits.
constexpr std::array<const char*, 10> EDGE_NUMBERS = {
    "32767",      "32768",      "65535",      "65536",  "2147483647",
    "2147483648", "4294967295", "4294967296", "-32769", "99999999999999999999"};

std::vector<std::string> input_lines(const uint8_t* data, std::size_t size, bool raw) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte == '\n') {
            lines.emplace_back();
            continue;
        }
        // A framed message holds only what the sender's scanner keeps.
        std::string& line = lines.back();
        if (raw || (byte >= 0x20 && byte <= 0x7E)) {
            line.push_back(static_cast<char>(byte));
        } else if (byte >= 0x80 && byte - 0x80u < EDGE_NUMBERS.size()) {
            line += EDGE_NUMBERS[byte - 0x80u];
        }
        if (line.size() > MAX_LINE) line.resize(MAX_LINE);
    }
    return lines;
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "receiver_items_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The line ends are memory; keep the machine's own serial ports out of reach all the same.
    for (const char* name : {"TARNWK_COM1", "TARNWK_COM2", "TARNWK_COM3", "TARNWK_COM4"})
        setenv(name, "/nonexistent", 1);
    files = new Files;
    files->paths = {files->dir.file("plain.bin", pattern_bytes(300, false)),
                    files->dir.file("text.txt", pattern_bytes(4100, true))};
    std::atexit([] { delete files; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const bool raw = (flags & RAW_LINES) != 0;
    const std::vector<std::string> lines = input_lines(data + 1, size - 1, raw);

    send::reset_sending_side();
    if ((flags & CHECKSUM_SETTING) != 0)
        settings::program_settings.check_type = settings::CHECK_CHECKSUM;
    settings::program_settings.compress_enabled = (flags & COMPRESS_SETTING_OFF) == 0 ? 1 : 0;
    platform::pc::TestMachineOptions options;
    options.step_ns = 20000;
    int16_t result = -1;
    {
        platform::pc::TestMachine machine(options);
        platform::console::TestConsole console;
        send::ScriptedReceiver peer(machine);
        peer.set_answer_final((flags & NO_FINAL_ANSWER) == 0);
        std::size_t next = 0;
        auto put = [&peer, raw](const std::string& line, int64_t delay_ms) {
            if (raw) {
                peer.send_bytes(std::vector<uint8_t>(line.begin(), line.end()), delay_ms);
            } else {
                peer.send({line}, 1, delay_ms);
            }
        };
        // After the sender's start, which empties the receive ring, and
        // before the start request.
        put(lines[next++], FIRST_LINE_MS);
        if ((flags & NO_START_REQUEST) == 0) peer.send_start_request(true, 2, 720);
        peer.on_event([&](send::ScriptedReceiver&, const send::WireEvent&) {
            if (next < lines.size()) put(lines[next++], 0);
        });
        require(serial::port_open(1, -1, 115200, serial::PARITY_NONE, 8, 1, 0) == serial::PORT_OK,
                "COM1 could not be selected");
        send::send_paths_begin(files->paths);
        result = send::send_files(static_cast<uint16_t>(files->paths.size()), 4400);
        serial::port_open(0, -1, 0, -1, -1, -1, serial::KEEP_FLAGS);
    }
    compress::lzw_release();

    require(result >= display::TRANSFER_OK && result <= display::TRANSFER_ERROR &&
                result != display::TRANSFER_COMPLETE,
            "a result outside the table");
    const auto& lb = link::link_block;
    require(lb.block_length >= send::MIN_BLOCK_LENGTH && lb.block_length <= send::MAX_BLOCK_LENGTH,
            "a block length outside 128..2048");
    require(lb.timeout_tenths >= 100 && lb.timeout_tenths <= 600,
            "a time-out outside 100..600 tenths");
    return 0;
}
