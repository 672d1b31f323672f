// RESUME:ON against a scripted sender: a failed file is kept, hidden, with
// its confirmed data only; a later transfer of the same file asks for the
// rest with a restart request right after the file start; a changed file, or
// one without a time stamp, is never joined to what was kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../compress/lzw_streams.h"
#include "compress/lzw_table.h"
#include "display/receive_status.h"
#include "platform/dos/dos.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::SenderScript;

constexpr const char* STAMP = "t2019,3,14,15,9,26";
constexpr uint16_t BLOCK = 512;

class ResumeTest : public ReceiverFixture {
protected:
    void SetUp() override {
        ReceiverFixture::SetUp();
        settings::program_settings.resume_enabled = 1;
    }
    void next_run(bool resume = true) {
        ReceiverFixture::next_run();
        settings::program_settings.resume_enabled = resume ? 1 : 0;
    }

    // The file's start, then `line_bytes` of its data on the line; then the
    // sender falls silent and the receiver gives up, or it sends `ending`.
    void serve_broken(const SentFile& file, std::size_t line_bytes, Items ending = {}) {
        peer->on_message([=](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            SenderScript script = begin_batch(m, {file}, BLOCK);
            const Bytes data = line_data(file);
            script.data(std::span(data).first(std::min(line_bytes, data.size())));
            if (!ending.empty()) script.message('C', ending);
            s.send(script.bytes());
        });
    }

    // A sender that keeps to the protocol: it streams the file from its start
    // and, on a restart request, answers and sends from the requested offset
    // in 128-byte blocks (a fresh compressed stream for a compressed file).
    void serve_with_restarts(const SentFile& file) {
        peer->on_message([=](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) {
                SenderScript script = begin_batch(m, {file}, BLOCK);
                const Bytes data = line_data(file);
                script.data(std::span(data).first(std::min<std::size_t>(2 * BLOCK, data.size())));
                s.send(script.bytes());
            } else if (m.starts_with('R')) {
                const std::size_t offset = std::stoul(m.items[0].substr(m.items[0].find(',') + 1));
                SenderScript script(128);
                script.answer({m.answer_item(), "T2", "B128", "f1", "o" + std::to_string(offset)});
                SentFile rest = file;
                rest.contents = file.contents.substr(offset);
                const Bytes data = line_data(rest);
                script.data(data);
                close_file(script, data.size(), 128, {"E"});
                s.send(script.bytes());
            }
        });
    }

    std::vector<std::string> hidden_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(destination)) {
            const std::string name = entry.path().filename().string();
            if (name[0] == '.') names.push_back(name);
        }
        return names;
    }
};

struct ResumeCase {
    const char* label;
    std::size_t size;
    bool compressed;
    std::size_t line_bytes;  // sent before the sender falls silent
    std::size_t kept;        // 0: whatever the compressed blocks gave
};

TEST_F(ResumeTest, KeptPartialIsResumedWithARestartRequest) {
    const ResumeCase cases[] = {
        // Three blocks and part of a fourth: the part has no check yet.
        {"uncompressed", 6000, false, 3 * BLOCK + 100, 3 * BLOCK},
        {"compressed", 6000, true, 3 * BLOCK + 100, 0},
        // Every byte checked, but the file never ended: nothing is left to send.
        {"all data kept", 3 * BLOCK, false, 3 * BLOCK, 3 * BLOCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const SentFile file{"BIG.DAT", file_contents(c.size), STAMP, c.compressed};
        serve_broken(file, c.line_bytes);
        run();
        ASSERT_EQ(result, display::RECEIVE_TIMEOUT);
        const auto kept_names = hidden_files();
        ASSERT_EQ(kept_names.size(), 1u);
        EXPECT_EQ(files_under_temp(), Items{"in/" + kept_names[0]});
        const std::string kept = read_file(destination + kept_names[0]);
        ASSERT_GT(kept.size(), 0u);
        EXPECT_EQ(kept, file.contents.substr(0, kept.size()));
        if (c.kept != 0) {
            EXPECT_EQ(kept.size(), c.kept);
        }

        next_run();
        serve_with_restarts(file);
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(settings::program_settings.exit_status, 0);
        EXPECT_EQ(read_file(destination + "BIG.DAT"), file.contents);
        EXPECT_EQ(files_under_temp(), Items{"in/BIG.DAT"});
        const auto restarts = messages_starting('R');
        ASSERT_EQ(restarts.size(), 1u);
        EXPECT_EQ(restarts[0].items, Items{"R1," + std::to_string(kept.size())});
        const std::string log = log_text();
        EXPECT_NE(log.find("Received BIG.DAT : Completed\n  Saved as " + destination +
                           "BIG.DAT\n  Resumed at " + std::to_string(kept.size()) + "\n"),
                  std::string::npos)
            << log;
    }
}

struct NoJoinCase {
    const char* label;
    std::string first_stamp;   // the failed transfer's t item
    std::string second_stamp;  // the later one's
    std::size_t second_size;
    bool kept;  // the failed transfer kept a partial file
};

TEST_F(ResumeTest, ChangedOrUnstampedFileIsReceivedWhole) {
    const NoJoinCase cases[] = {
        {"other time stamp", STAMP, "t2019,3,14,15,9,28", 6000, true},
        {"other size", STAMP, STAMP, 6001, true},
        {"no time stamp", "", "", 6000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        serve_broken(SentFile{"BIG.DAT", file_contents(6000), c.first_stamp, false}, 2000);
        run();
        ASSERT_EQ(result, display::RECEIVE_TIMEOUT);
        EXPECT_EQ(hidden_files().size(), c.kept ? 1u : 0u);

        next_run();
        const SentFile changed{"BIG.DAT", file_contents(c.second_size, 'z'), c.second_stamp, false};
        serve({changed});
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_TRUE(messages_starting('R').empty());
        EXPECT_EQ(read_file(destination + "BIG.DAT"), changed.contents);
        // The stale partial file went once the new file was complete.
        EXPECT_EQ(files_under_temp(), Items{"in/BIG.DAT"});
        EXPECT_EQ(log_text().find("Resumed at"), std::string::npos);
    }
}

struct EndingCase {
    const char* label;
    Items ending;
    int16_t result;
};

// However the file is broken off, its confirmed blocks are what is kept.
TEST_F(ResumeTest, FileBrokenOffAnyWayKeepsItsConfirmedBlocks) {
    const EndingCase cases[] = {
        {"sender fell silent", {}, display::RECEIVE_TIMEOUT},
        {"sender cancelled", {"V100,", "X"}, display::RECEIVE_COMPLETE},
        {"file aborted", {"A", "E"}, display::RECEIVE_COMPLETE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const SentFile file{"BIG.DAT", file_contents(6000), STAMP, false};
        serve_broken(file, 2 * BLOCK + 300, c.ending);
        run();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(settings::program_settings.exit_status, 1);
        const auto kept = hidden_files();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(files_under_temp(), Items{"in/" + kept[0]});
        EXPECT_EQ(read_file(destination + kept[0]), file.contents.substr(0, 2 * BLOCK));
    }
}

TEST_F(ResumeTest, OnePartialPerSenderName) {
    serve_broken(SentFile{"BIG.DAT", file_contents(6000), STAMP, false}, 2000);
    run();
    next_run();
    const SentFile changed{"BIG.DAT", file_contents(6000, 'z'), "t2020,1,1,0,0,0", false};
    serve_broken(changed, 1200);
    run();
    ASSERT_EQ(result, display::RECEIVE_TIMEOUT);
    const auto kept = hidden_files();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(destination + kept[0]), changed.contents.substr(0, 2 * BLOCK));
}

// A partial file another receiver is still writing is neither taken up nor
// removed: the file is received whole beside it.
TEST_F(ResumeTest, PartialHeldByAnotherReceiverIsLeftAlone) {
    serve_broken(SentFile{"BIG.DAT", file_contents(6000), STAMP, false}, 2000);
    run();
    const auto kept = hidden_files();
    ASSERT_EQ(kept.size(), 1u);
    const std::string kept_data = read_file(destination + kept[0]);
    std::FILE* other = std::fopen((destination + kept[0]).c_str(), "r+b");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(platform::dos::hold_file(other));

    next_run();
    const SentFile file{"BIG.DAT", file_contents(6000), STAMP, false};
    serve({file});
    run();
    std::fclose(other);
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(messages_starting('R').empty());
    EXPECT_EQ(read_file(destination + "BIG.DAT"), file.contents);
    EXPECT_EQ(hidden_files(), kept);
    EXPECT_EQ(read_file(destination + kept[0]), kept_data);
}

TEST_F(ResumeTest, ResumeOffNeitherKeepsNorUsesPartials) {
    serve_broken(SentFile{"BIG.DAT", file_contents(6000), STAMP, false}, 2000);
    run();
    const auto kept = hidden_files();
    ASSERT_EQ(kept.size(), 1u);
    const std::string kept_data = read_file(destination + kept[0]);

    next_run(false);
    serve_broken(SentFile{"OTHER.DAT", file_contents(6000), STAMP, false}, 2000);
    run();
    EXPECT_EQ(hidden_files(), kept);  // nothing kept of the failed OTHER.DAT

    next_run(false);
    const SentFile file{"BIG.DAT", file_contents(6000), STAMP, false};
    serve({file});
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(messages_starting('R').empty());
    EXPECT_EQ(read_file(destination + "BIG.DAT"), file.contents);
    EXPECT_EQ(read_file(destination + kept[0]), kept_data);
}

// A kept partial file changed on disk after it was kept is not what this
// program left: it is not taken up, it stays as it is, and the file is
// received whole. Nothing outside the destination is touched.
struct TamperCase {
    const char* label;
    std::function<void(const std::string& kept, const std::string& outside)> tamper;
};

TEST_F(ResumeTest, KeptPartialNotAsLeftIsIgnoredAndLeftInPlace) {
    const TamperCase cases[] = {
        {"link to a file outside",
         [](const std::string& kept, const std::string& outside) {
             fs::rename(kept, outside);
             fs::create_symlink(outside, kept);
         }},
        {"second name outside",
         [](const std::string& kept, const std::string& outside) {
             fs::create_hard_link(kept, outside);
         }},
        {"lengthened", [](const std::string& kept,
                          const std::string&) { std::ofstream(kept, std::ios::app) << "XXXX"; }},
        {"bytes changed, same length",
         [](const std::string& kept, const std::string&) {
             std::fstream f(kept, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(10);
             f << 'X';
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const SentFile file{"BIG.DAT", file_contents(6000), STAMP, false};
        serve_broken(file, 3 * BLOCK + 100);
        run();
        const auto kept = hidden_files();
        ASSERT_EQ(kept.size(), 1u);
        const std::string kept_path = destination + kept[0];
        const std::string outside = temp + "/victim";
        c.tamper(kept_path, outside);
        const std::string tampered = read_file(kept_path);
        const auto outside_before =
            fs::exists(outside) ? fs::last_write_time(outside) : fs::file_time_type{};

        next_run();
        serve({file});
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_TRUE(messages_starting('R').empty());
        EXPECT_TRUE(read_file(destination + "BIG.DAT") == file.contents);
        EXPECT_EQ(log_text().find("Resumed at"), std::string::npos);
        EXPECT_EQ(hidden_files(), kept);
        EXPECT_TRUE(read_file(kept_path) == tampered);
        if (fs::exists(outside)) {
            EXPECT_EQ(fs::last_write_time(outside), outside_before);
            EXPECT_EQ(read_file(outside).size(), 3 * BLOCK);
        }
    }
}

// A sender that names its file as this receiver names a partial file gets
// it stored under a safe name, and a later transfer of the real file does
// not go on from the planted bytes.
TEST_F(ResumeTest, PlantedPartialNameIsStoredUnderASafeName) {
    const SentFile file{"BIG.DAT", file_contents(6000), STAMP, false};
    serve_broken(file, 3 * BLOCK + 100);
    run();
    const auto kept = hidden_files();
    ASSERT_EQ(kept.size(), 1u);
    const std::string genuine = read_file(destination + kept[0]);
    fs::remove(destination + kept[0]);

    // The planted file carries the kept name and what a resume would trust.
    next_run();
    serve({SentFile{kept[0], std::string(genuine.size(), 'z'), STAMP, false}});
    run();
    ASSERT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(hidden_files().empty());
    std::string safe = kept[0];
    safe[0] = '_';
    EXPECT_EQ(files_under_temp(), Items{"in/" + safe});

    next_run();
    serve({file});
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(messages_starting('R').empty());
    EXPECT_TRUE(read_file(destination + "BIG.DAT") == file.contents);
}

// A disk that fills while a kept file is resumed: the part kept before, and
// what was confirmed since, stays kept, and a later transfer goes on from it.
TEST_F(ResumeTest, FullDiskDuringAResumeKeepsTheConfirmedPart) {
    const SentFile file{"BIG.DAT", file_contents(6000), STAMP, false};
    serve_broken(file, 3 * BLOCK + 100);
    run();
    ASSERT_EQ(hidden_files().size(), 1u);

    next_run();
    serve_with_restarts(file);
    // Two 128-byte blocks reach the disk, each written and flushed; then it is full.
    platform::dos::arm_file_fault(platform::dos::FileOperation::Write, 5,
                                  platform::dos::FileError::NoSpace, platform::dos::FAULT_FOR_GOOD);
    run();
    platform::dos::dos_state = {};
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    const auto kept = hidden_files();
    ASSERT_EQ(kept.size(), 1u);
    const std::string data = read_file(destination + kept[0]);
    EXPECT_EQ(data.size(), 3 * BLOCK + 2 * 128);
    EXPECT_TRUE(data == file.contents.substr(0, data.size()));

    next_run();
    serve_with_restarts(file);
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(read_file(destination + "BIG.DAT") == file.contents);
    const auto restarts = messages_starting('R');
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].items, Items{"R1," + std::to_string(data.size())});
}

}  // namespace
}  // namespace receive_test
