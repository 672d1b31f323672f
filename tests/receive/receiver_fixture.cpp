/*
 * Surrounds the receiver's global state with an emulated machine, a test console and a scripted
 * sender, runs a receive against them and hands the outcome to the tests. SetUp and next_run clear
 * the globals and build the objects in the order machine, console, sender. A test then installs
 * its sender handler, calls run(), and reads result, the log and the stored files. The batch
 * helpers build on one another: whole_batch opens with begin_batch, then alternates line_data and
 * close_file, and serve sends the outcome when the start request arrives.
 */
#include "receiver_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

#include "../compress/lzw_streams.h"
#include "compress/lzw_table.h"
#include "display/receive_status.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "receive/receive_files.h"
#include "receive/receiver_state.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shell/port_setup.h"

namespace receive_test {

namespace fs = std::filesystem;
using namespace tarnwick;

// Gives repeatable printable text from '!' to 'z'. With seed 'a' (97) the first byte is '!' + 97 %
// 90 = '('. Without the i / 13 term the text would repeat every 90 bytes; with it the period is
// 585, so bytes 512 apart differ and a block stored at the wrong place shows up in a comparison.
std::string file_contents(std::size_t size, char seed) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('!' + (seed + i * 7 + i / 13) % 90);
    }
    return text;
}

void ReceiverFixture::SetUp() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string that
    // ends in them.
    std::string pattern = (fs::temp_directory_path() / "tw-receive-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    temp = pattern;
    destination = temp + "/in/";
    fs::create_directory(destination);
    machine = std::make_unique<platform::pc::TestMachine>();
    console = std::make_unique<platform::console::TestConsole>();
    // The sender works on the machine it is given, so the machine must exist first.
    peer = std::make_unique<ScriptedSender>(*machine);
    settings::program_settings = {};
    settings::program_settings.display = 1;
    // Opened for appending, and next_run leaves it open, so the lines of successive runs collect
    // in one log.
    settings::transfer_log.stream = std::fopen((temp + "/transfer.log").c_str(), "a");
    receive::receiver_state = {};
    link::link_block = {};
    display::receiver_display = {};
    serial::driver_state = {};
    platform::dos::dos_state = {};
}

// Leaves temp, the log, dos_state and destination_is_file as they were. Handlers set on the old
// sender go with it, and receive_path is cleared, so a test sets both again before the next run().
void ReceiverFixture::next_run() {
    compress::lzw_release();
    // Torn down in reverse order of construction, and before the new machine is made; a plain
    // assignment would build the new one while the old one still existed.
    peer.reset();
    console.reset();
    machine.reset();
    machine = std::make_unique<platform::pc::TestMachine>();
    console = std::make_unique<platform::console::TestConsole>();
    peer = std::make_unique<ScriptedSender>(*machine);
    settings::program_settings = {};
    settings::program_settings.display = 1;
    receive::receiver_state = {};
    link::link_block = {};
    display::receiver_display = {};
    serial::driver_state = {};
    result = -1;
}

// Also called by tests in mid-loop, followed by SetUp, to start a case afresh. The null stream
// afterwards keeps a second call from closing the log twice.
void ReceiverFixture::TearDown() {
    platform::dos::dos_state = {};
    if (settings::transfer_log.stream != nullptr) std::fclose(settings::transfer_log.stream);
    settings::transfer_log.stream = nullptr;
    compress::lzw_release();
    peer.reset();
    console.reset();
    machine.reset();
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // tear-down.
    std::error_code ignored;
    fs::remove_all(temp, ignored);
}

int16_t ReceiverFixture::run(int32_t baud, uint8_t flow_flags, bool settle) {
    // Only an empty path is filled in, so a path the test has chosen stays.
    if (settings::program_settings.receive_path.empty()) {
        settings::program_settings.receive_path = destination;
    }
    EXPECT_EQ(serial::port_open(1, -1, baud, serial::PARITY_NONE, 8, 1, flow_flags),
              serial::PORT_OK);
    result = receive::receive_files(destination_is_file);
    if (settle) {
        // The settle needs the port still open, so it comes before the release below; both times
        // are machine time.
        settle_began_ns = machine->now_ns();
        shell::settle_after_receive();
        settle_ended_ns = machine->now_ns();
    }
    serial::port_open(0, 0, 0, 0, 0, 0, 0);
    // log_text() reads the file through a stream of its own and would miss lines still in this
    // buffer.
    std::fflush(settings::transfer_log.stream);
    return result;
}

std::string ReceiverFixture::closing_message() const {
    return display::receive_closing_message(receive::receiver_state.end_reason, result);
}

std::string ReceiverFixture::log_text() const {
    return read_file(temp + "/transfer.log");
}

// Searches all of temp, not just the destination, so leftovers elsewhere show too. A stored file
// appears as "in/ONE.TXT".
std::vector<std::string> ReceiverFixture::files_under_temp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(temp)) {
        // A link to a directory still counts as an entry.
        if (entry.is_directory() && !entry.is_symlink()) continue;
        const std::string name = fs::relative(entry.path(), temp).string();
        if (name != "transfer.log") names.push_back(name);
    }
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string.
std::string ReceiverFixture::read_file(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReceiverFixture::write_file(const std::string& name,
                                        const std::string& contents) const {
    const std::string path = destination + name;
    // The temporary stream closes at the end of this statement, so the contents are in the file on
    // return.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::vector<std::string> ReceiverFixture::batch_header(int files, uint32_t total,
                                                       uint16_t block_length) {
    return {link::identification_item(), "B" + std::to_string(block_length), "D60",
            "N" + std::to_string(files), "S" + std::to_string(total)};
}

std::vector<std::string> ReceiverFixture::file_start(int number, const SentFile& file) {
    // The size is that of the contents before compression, even when "C" follows.
    std::vector<std::string> items = {"F" + std::to_string(number) + "," + file.name,
                                      "s" + std::to_string(file.contents.size())};
    if (!file.stamp_item.empty()) items.push_back(file.stamp_item);
    if (file.compressed) items.push_back("C");
    return items;
}

Bytes ReceiverFixture::line_data(const SentFile& file) {
    const Bytes raw = wire_peer::to_bytes(file.contents);
    if (!file.compressed) return raw;
    compress::lzw_acquire();
    return lzw_test::send_through_source(raw, true);
}

wire_peer::SenderScript ReceiverFixture::begin_batch(const ReceivedMessage& start,
                                                     const std::vector<SentFile>& files,
                                                     uint16_t block_length,
                                                     const std::vector<std::string>& more,
                                                     const std::string& check_item) {
    wire_peer::SenderScript script(block_length);
    script.answer({start.answer_item(), check_item});
    uint32_t total = 0;
    for (const auto& f : files)
        total += static_cast<uint32_t>(f.contents.size());
    std::vector<std::string> items =
        batch_header(static_cast<int>(files.size()), total, block_length);
    // An empty file list throws here, at files.at(0).
    for (auto& item : file_start(1, files.at(0)))
        items.push_back(item);
    items.insert(items.end(), more.begin(), more.end());
    script.message('C', items);
    return script;
}

Bytes ReceiverFixture::whole_batch(const ReceivedMessage& start, const std::vector<SentFile>& files,
                                   uint16_t block_length, const std::string& check_item) {
    wire_peer::SenderScript script = begin_batch(start, files, block_length, {}, check_item);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bytes data = line_data(files[i]);
        script.data(data);
        const bool last = i + 1 == files.size();
        // Closes by the length on the line, which for a compressed file differs from its contents.
        // The next file's start travels in the same message; its number is i + 2 because i counts
        // from 0 and files from 1.
        close_file(script, data.size(), block_length,
                   last ? std::vector<std::string>{"E"}
                        : file_start(static_cast<int>(i + 2), files[i + 1]));
    }
    return script.bytes();
}

void ReceiverFixture::close_file(wire_peer::SenderScript& script, std::size_t size,
                                 uint16_t block_length, std::vector<std::string> next) {
    std::vector<std::string> items;
    // 1500 bytes in blocks of 512 leave 476, which need the partial item; 1024 leave none and it
    // is omitted.
    if (size % block_length != 0) items.push_back(script.partial_item());
    for (auto& item : next)
        items.push_back(item);
    script.message('C', items);
}

void ReceiverFixture::drop_carrier() {
    peer->on_step([this](ScriptedSender& s) {
        // Down from 5 s to 5.5 s, up until 6 s, then down for good.
        const bool dropped = s.now_ns() > 6 * SECOND_NS ||
                             (s.now_ns() > 5 * SECOND_NS && s.now_ns() < 11 * SECOND_NS / 2);
        machine->line(1).set_inputs({true, true, !dropped, false});
    });
}

void ReceiverFixture::serve(std::vector<SentFile> files, uint16_t block_length) {
    // The files are captured by value because the handler runs during run(), after serve has
    // returned. Restart and cancel requests get no answer from it.
    peer->on_message([files, block_length](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) s.send(whole_batch(m, files, block_length));
    });
}

std::optional<ReceivedMessage> ReceiverFixture::first_message(char letter) const {
    for (const auto& m : peer->messages()) {
        if (m.starts_with(letter)) return m;
    }
    return std::nullopt;
}

std::vector<ReceivedMessage> ReceiverFixture::messages_starting(char letter) const {
    std::vector<ReceivedMessage> found;
    for (const auto& m : peer->messages()) {
        if (m.starts_with(letter)) found.push_back(m);
    }
    return found;
}

}  // namespace receive_test
