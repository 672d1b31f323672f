// A file in transfer exists only under a hidden name; at completion it takes
// its local name only if that name is still free (or may be overwritten), and
// else the next numbered name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "display/receive_status.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::SenderScript;

// `appearing` and `saved_as` together decide what is checked: when they are equal the file that
// appeared must have been replaced, and when they differ it must still hold its own contents.
struct AppearingCase {
    const char* label;
    std::vector<std::string> existing;  // in the destination beforehand
    std::string appearing;              // created while the file is in transfer
    bool appearing_read_only = false;
    int16_t overwrite = 0;
    std::string shown;     // the local name at the file's start
    std::string saved_as;  // the name it takes at completion
};

class HiddenWriteTest : public ReceiverFixture {
protected:
    // Sends half of `file`, and at the receiver's silence report (10 s later)
    // lets `during` act on the destination before sending the rest.
    void serve_with_pause(const SentFile& file, std::function<void()> during) {
        // The handler copies its captures and outlives this call, so a shared pointer lets the 't'
        // message go on with the script that the 'V' message began.
        auto script = std::make_shared<SenderScript>(512);
        const std::size_t half = 1100;
        peer->on_message([=](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) {
                *script = begin_batch(m, {file});
                script->data(file.contents.substr(0, half));
                s.send(script->bytes());
            } else if (m.starts_with('t') && during) {
                during();
                // The script still holds the bytes already sent. Their count is taken before
                // anything is appended, so that only the new tail goes out; otherwise the receiver
                // would get the first half twice.
                const std::size_t sent = script->bytes().size();
                script->data(file.contents.substr(half));
                script->message('C', {script->partial_item(), "E"});
                s.send(Bytes(script->bytes().begin() + static_cast<long>(sent),
                             script->bytes().end()));
            }
        });
    }

    // Hidden names are listed too, which the tests rely on. The order of directory_iterator is
    // unspecified, hence the sort.
    std::vector<std::string> destination_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(destination))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(HiddenWriteTest, FileInTransferHasOnlyAHiddenName) {
    const SentFile file{"REPORT.TXT", file_contents(2000), "", false};
    std::vector<std::string> seen;
    serve_with_pause(file, [&] { seen = destination_names(); });
    run();
    ASSERT_EQ(result, display::RECEIVE_COMPLETE);
    // `seen` is filled during run(), and stays empty if no silence report came; stopping here
    // keeps seen[0] from being read in that case.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0][0], '.') << seen[0];
    EXPECT_EQ(destination_names(), Items{"REPORT.TXT"});
    EXPECT_EQ(read_file(destination + "REPORT.TXT"), file.contents);
}

TEST_F(HiddenWriteTest, NameTakenMeanwhileIsNeverReplaced) {
    // In "numbered at start" REPORT.TXT exists, so the file starts out as REPORT0.TXT. That name
    // is then taken during the transfer, and the next number, 1, gives REPORT01.TXT.
    const AppearingCase cases[] = {
        {"free at start", {}, "REPORT.TXT", false, 0, "REPORT.TXT", "REPORT0.TXT"},
        {"numbered at start",
         {"REPORT.TXT"},
         "REPORT0.TXT",
         false,
         0,
         "REPORT0.TXT",
         "REPORT01.TXT"},
        {"destination file", {}, "NEW.DAT", false, 0, "NEW.DAT", "NEW0.DAT"},
        {"overwrite replaces", {}, "REPORT.TXT", false, 1, "REPORT.TXT", "REPORT.TXT"},
        {"overwrite keeps read-only", {}, "REPORT.TXT", true, 1, "REPORT.TXT", "REPORT0.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // GoogleTest runs these two once around the whole test, so they are called by hand to give
        // each row its own setup. Settings and files for a row must come after SetUp().
        TearDown();
        SetUp();
        for (const auto& name : c.existing)
            write_file(name, "old " + name);
        destination_is_file = 0;
        // The name NEW.DAT doubles as the mark of the row whose destination is a single file; the
        // sender still calls its file REPORT.TXT.
        if (c.appearing == "NEW.DAT") {
            settings::program_settings.receive_path = destination + "NEW.DAT";
            destination_is_file = 1;
        }
        settings::program_settings.overwrite_enabled = c.overwrite;
        const SentFile file{"REPORT.TXT", file_contents(2000), "", false};
        serve_with_pause(file, [&] {
            const std::string path = write_file(c.appearing, "appeared");
            if (c.appearing_read_only) fs::permissions(path, fs::perms::owner_read);
        });
        run();
        ASSERT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + c.saved_as), file.contents);
        // In the row where both names are equal the appeared file is gone, and its contents can't
        // be compared.
        if (c.saved_as != c.appearing) {
            EXPECT_EQ(read_file(destination + c.appearing), "appeared");
        }
        for (const auto& name : c.existing)
            EXPECT_EQ(read_file(destination + name), "old " + name);
        const std::string log = log_text();
        EXPECT_NE(log.find("  Saved as " + destination + c.saved_as + "\n"), std::string::npos)
            << log;
        // Completion must leave no hidden file behind, also when the first choice of name was
        // taken.
        for (const auto& name : destination_names())
            EXPECT_NE(name[0], '.') << name;
    }
}

}  // namespace
}  // namespace receive_test
