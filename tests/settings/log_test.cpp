// The transfer log's line formats, and appending to what is there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings/log.h"

namespace settings = tarnwick::settings;

namespace {

// One log_entry call and the exact text it must add to the log.
struct LogCase {
    int sent;
    const char* name;
    // Shows up only for a received file that completed, and only when not empty; sent files and
    // cancelled ones leave it out.
    const char* saved_as;
    // 0 means completed. Other values choose the cancel text, and several can share one: 7, 11 and
    // 21 all give "file error".
    int reason;
    const char* expected;
};

constexpr LogCase log_cases[] = {
    {1, "/docs/PLAN.TXT", "", 0, "Sent /docs/PLAN.TXT : Completed\n"},
    {0, "PLAN.TXT", "/in/PLAN2.TXT", 0,
     "Received PLAN.TXT : Completed\n  Saved as /in/PLAN2.TXT\n"},
    {0, "PLAN.TXT", "", 0, "Received PLAN.TXT : Completed\n"},
    {1, "A.TXT", "/never/shown", 0, "Sent A.TXT : Completed\n"},
    {0, "PLAN.TXT", "/in/PLAN.TXT", 2, "Received PLAN.TXT \n  Transfer cancelled: by user\n"},
    {1, "B", "", 1, "Sent B \n  Transfer cancelled: by remote system\n"},
    {1, "B", "", 3, "Sent B \n  Transfer cancelled: Carrier lost\n"},
    {1, "B", "", 4, "Sent B \n  Transfer cancelled: error limit exceeded\n"},
    {1, "B", "", 5, "Sent B \n  Transfer cancelled: remote stopped sending\n"},
    {1, "B", "", 6, "Sent B \n  Transfer cancelled: unrecoverable error\n"},
    {0, "B", "/x", 7, "Received B \n  Transfer cancelled: file error\n"},
    {0, "B", "/x", 8, "Received B \n  Transfer cancelled: Too many files\n"},
    {1, "B", "", 10, "Sent B \n  Transfer cancelled: Can't open file\n"},
    {1, "B", "", 11, "Sent B \n  Transfer cancelled: file error\n"},
    {1, "B", "", 21, "Sent B \n  Transfer cancelled: file error\n"},
    {1, "B", "", settings::LOG_REASON_NOT_FOUND, "Sent B \n  Transfer cancelled: file not found\n"},
    {1, "B", "", settings::LOG_REASON_NOT_CONFIRMED,
     "Sent B \n  Transfer cancelled: sent, not confirmed by the receiver\n"},
};

// Opens the file anew on each call, so it sees only what the writer has already flushed out of its
// own buffer.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line is in the file as soon as it is written: read here while the
// stream is still open, as a process killed now would leave it.
TEST(TransferLog, LinesAreAppendedInTheirFormats) {
    const std::string path = (std::filesystem::temp_directory_path() / "tw-log-test.log").string();
    // The temporary stream is closed at the end of this statement, so the old line is on disk
    // before log_open runs.
    std::ofstream(path) << "an earlier run\n";
    settings::transfer_log = {};
    settings::log_open(path.c_str());
    std::string expected = "an earlier run\n";
    for (const auto& c : log_cases) {
        settings::log_entry(c.sent, c.name, c.saved_as, c.reason);
        expected += c.expected;
        // Comparing the whole file also catches an earlier line that was overwritten or written
        // twice.
        EXPECT_EQ(read_all(path), expected) << c.reason;
    }
    settings::log_resumed_at(614400);
    EXPECT_EQ(read_all(path), expected + "  Resumed at 614400\n");
    // The stream must be closed before the reset below, which drops the only pointer to it.
    std::fclose(settings::transfer_log.stream);
    settings::transfer_log = {};
    std::filesystem::remove(path);
}

// With a null stream log_entry must return quietly and must not open a log by itself.
TEST(TransferLog, WithoutALogEntriesAreDropped) {
    settings::transfer_log = {};
    settings::log_entry(1, "A.TXT", "", 0);
    EXPECT_EQ(settings::transfer_log.stream, nullptr);
}

}  // namespace
