// The fixture of the receiver's scenario tests: a fresh emulated PC whose
// COM1 line ends in a scripted sender, a test console for keys and screen, a
// temporary destination directory and transfer log, and helpers that build
// the sender's side of a whole batch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/keyboard.h"
#include "scripted_sender.h"
#include "support/test_console.h"
#include "support/test_machine.h"

namespace receive_test {

inline constexpr int64_t SECOND_NS = 1'000'000'000;
using platform::console::KEY_ESC;

// A file as the scripted sender offers it.
struct SentFile {
    std::string name;
    std::string contents;
    std::string stamp_item;  // "t..." or empty for none
    bool compressed = false;
};

std::string file_contents(std::size_t size, char seed = 'a');

class ReceiverFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh machine, sender and settings for a further transfer into the
    // same destination, with the same log.
    void next_run();
    // Selects COM1 at baud with the flow-control flags, runs receive_files,
    // with `settle` lets the line settle as the program does, releases the
    // port; returns the result and keeps it for closing_message().
    int16_t run(int32_t baud = 115200, uint8_t flow_flags = 0, bool settle = false);
    // The closing screen's message for the transfer just run.
    std::string closing_message() const;
    std::string log_text() const;
    // Names of every file under the temporary directory, relative to it.
    std::vector<std::string> files_under_temp() const;
    std::string read_file(const std::string& path) const;
    std::string write_file(const std::string& name, const std::string& contents) const;

    // The C message items that open a batch (before the first file start).
    static std::vector<std::string> batch_header(int files, uint32_t total, uint16_t block_length);
    static std::vector<std::string> file_start(int number, const SentFile& file);
    // Opens a batch in a script: the answer to the start request (with the
    // check type item), then one C message with the batch header (the files'
    // count and total size), the first file's start and `more`; the caller
    // goes on with the data.
    static wire_peer::SenderScript begin_batch(const ReceivedMessage& start,
                                               const std::vector<SentFile>& files,
                                               uint16_t block_length = 512,
                                               const std::vector<std::string>& more = {},
                                               const std::string& check_item = "T2");
    // Bytes on the line for a file's data (compressed when asked).
    static Bytes line_data(const SentFile& file);
    // The whole answer to a start request: the R answer (with the check type
    // item), the batch header, every file with its closing items, and E.
    static Bytes whole_batch(const ReceivedMessage& start, const std::vector<SentFile>& files,
                             uint16_t block_length = 512, const std::string& check_item = "T2");
    // Closes the data begun (size bytes of it, from a block boundary) and
    // ends the batch or starts the next file with the items in next.
    static void close_file(wire_peer::SenderScript& script, std::size_t size, uint16_t block_length,
                           std::vector<std::string> next);
    // The carrier goes at five seconds of machine time. The driver learns of
    // it from a modem-status change, so it is dropped, raised and dropped
    // again (for good from six seconds).
    void drop_carrier();
    // Answers the start request with whole_batch(files).
    void serve(std::vector<SentFile> files, uint16_t block_length = 512);
    // The first message whose first item starts with letter, or none.
    std::optional<ReceivedMessage> first_message(char letter) const;
    std::vector<ReceivedMessage> messages_starting(char letter) const;

    std::unique_ptr<platform::pc::TestMachine> machine;
    std::unique_ptr<platform::console::TestConsole> console;
    std::unique_ptr<ScriptedSender> peer;
    std::string temp;         // the temporary directory
    std::string destination;  // a directory inside it, ending in '/'
    int16_t destination_is_file = 0;
    int16_t result = -1;
    // Machine time at which the settle after the last run began and ended.
    int64_t settle_began_ns = 0, settle_ended_ns = 0;
};

}  // namespace receive_test
