// The result log a board reads: emptied at the start, one line per outcome
// with its letter, byte count and full path, each line in the file as soon
// as it is written, whether or not the transfer log is open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "link/link_block.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "settings/log.h"
#include "shell/dszlog.h"

namespace settings = tarnwick::settings;

namespace {

// A file that cannot be opened reads as an empty string too.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DszLog, OneLinePerOutcomeWithItsLetterAndFullPath) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tarnwick-dszlog-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "dsz.log";
    std::ofstream(path) << "R 1 2400 bps 1 cps 0 errors 0 128 /earlier/run -1\n";
    // The variable has to be set before dszlog_open, which gets no path as an argument.
    ASSERT_EQ(setenv("DSZLOG", path.c_str(), 1), 0);
    tarnwick::link::link_block = {};
    // This length comes back as the literal 1024 that the layout pattern below expects in each
    // line.
    tarnwick::link::link_block.block_length = 1024;
    tarnwick::shell::dszlog_open();
    EXPECT_EQ(file_text(path), "") << "written afresh";

    struct OutcomeCase {
        int sent;
        const char* name;
        const char* saved_as;
        int reason;
        int32_t bytes;
        // The count is right-aligned in six columns after the letter and a blank, so 17 gets four
        // extra blanks, while 1234567 overflows the width and is kept whole. A count of -1 is
        // written as 0.
        const char* letter_and_bytes;
        std::string path;
        bool carrier_gone = false;  // the carrier lost when the outcome is decided
    };
    const std::string cwd = std::filesystem::current_path().string();
    const OutcomeCase cases[] = {
        {0, "FILE.ZIP", "/bbs/uploads/FILE0.ZIP", 0, 46532, "R  46532", "/bbs/uploads/FILE0.ZIP"},
        {1, "/bbs/files/A.TXT", "", 0, 17, "S     17", "/bbs/files/A.TXT"},
        {1, "rel/B.TXT", "", 0, 0, "S      0", cwd + "/rel/B.TXT"},
        {0, "C.BIN", "up/C.BIN", 1, 900, "E    900", cwd + "/up/C.BIN"},
        {0, "D.BIN", "/up/D.BIN", 3, 1234567, "L 1234567", "/up/D.BIN"},
        {1, "/f/E.BIN", "", 3, -1, "L      0", "/f/E.BIN"},
        {1, "/f/F.BIN", "", 4, -1, "E      0", "/f/F.BIN"},
        {0, "G.BIN", "/up/G.BIN", 7, 12, "E     12", "/up/G.BIN"},
        // Sent but unconfirmed when the caller hung up: its own reason, the
        // carrier's letter.
        {1, "/f/H.BIN", "", 31, -1, "L      0", "/f/H.BIN", true},
        {1, "/f/I.BIN", "", 31, -1, "E      0", "/f/I.BIN"},
    };
    // Group 1 is the letter with its padded count, group 2 the path. Speeds and error count may be
    // any number, as they are not fixed by the cases.
    const std::regex layout(R"(^([RSEL] +\d+) +-?\d+ bps +\d+ cps +\d+ errors +\d+ 1024 (.+) -1$)");
    std::string expected_text;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& driver = tarnwick::serial::driver_state;
        // Driver state is global, so a carrier lost in one case would otherwise change the letter
        // of the next.
        driver = {};
        if (c.carrier_gone) driver.carrier_lost_since = tarnwick::serial::tick_now() - 200;
        // No log_open comes before this, so the line has to arrive without a transfer log.
        settings::log_entry(c.sent, c.name, c.saved_as, c.reason, c.bytes);
        const std::string text = file_text(path);
        ASSERT_GT(text.size(), expected_text.size()) << "the line is in the file at once";
        // Only the text added since the last case is checked; the size assertion above guarantees
        // at least one character, so dropping the newline below cannot wrap around.
        const std::string line = text.substr(expected_text.size());
        expected_text = text;
        std::smatch m;
        const std::string bare = line.substr(0, line.size() - 1);
        ASSERT_TRUE(std::regex_match(bare, m, layout)) << line;
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(m[1].str(), c.letter_and_bytes);
        EXPECT_EQ(m[2].str(), c.path);
    }
    tarnwick::serial::driver_state = {};
    // The hooks are global as well; cleared here, they cannot carry later log entries into this
    // test's result log.
    settings::log_hooks = {};
    unsetenv("DSZLOG");
    std::filesystem::remove_all(dir);
}

}  // namespace
