// Received files on disk: their local names (numbered, overwritten, kept,
// made safe), symbolic links, replacement only on success, time stamps,
// single-file destinations, the log, and malformed sender messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "display/receive_status.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "receive/receiver_state.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::SenderScript;

class FileTest : public ReceiverFixture {
protected:
    // Removes just the write bits and leaves the read bits, so that the test can still read the
    // file back.
    void make_read_only(const std::string& path) {
        fs::permissions(path,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    // Brings bare names into the form files_under_temp() is compared in: prefixed with the
    // destination's directory and sorted.
    std::vector<std::string> in_destination(std::vector<std::string> names) const {
        for (auto& n : names)
            n = "in/" + n;
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A row with `read_only` set needs at least one entry in `existing`, since the first one is
// changed without a check.
struct NamingCase {
    const char* label;
    std::vector<std::string> existing;  // files in the destination beforehand
    bool read_only = false;             // the first existing file is read-only
    int16_t overwrite = 0;
    std::string remote;
    std::string saved_as;  // in the destination
};

// Each row runs a whole transfer, so the naming rules are checked on disk and in the log and not
// just in the function that makes the names.
TEST_F(FileTest, LocalNamesFollowTheNamingRules) {
    const NamingCase cases[] = {
        {"new name", {}, false, 0, "REPORT.TXT", "REPORT.TXT"},
        {"numbered", {"REPORT.TXT"}, false, 0, "REPORT.TXT", "REPORT0.TXT"},
        {"numbered twice", {"REPORT.TXT", "REPORT0.TXT"}, false, 0, "REPORT.TXT", "REPORT01.TXT"},
        {"long base", {"LONGNAME.DAT"}, false, 0, "LONGNAME.DAT", "LONGNAM0.DAT"},
        {"overwritten", {"REPORT.TXT"}, false, 1, "REPORT.TXT", "REPORT.TXT"},
        {"read-only kept", {"REPORT.TXT"}, true, 1, "REPORT.TXT", "REPORT0.TXT"},
        {"dos directory", {}, false, 0, "..\\X.TXT", "X.TXT"},
        {"dos drive", {}, false, 0, "C:\\X.TXT", "X.TXT"},
        {"parent path", {}, false, 0, "../../x", "x"},
        {"absolute path", {}, false, 0, "/etc/passwd", "passwd"},
        {"backslashes", {}, false, 0, "a\\b\\c", "c"},
        {"drive only", {}, false, 0, "C:x", "x"},
        {"dot dot", {}, false, 0, "..", "RECEIVED.DAT"},
        {"empty", {}, false, 0, "", "RECEIVED.DAT"},
        {"terminal bytes", {}, false, 0, "\x1b[2J\nevil", "_[2J_evil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        // Lists what must be on disk afterwards. An existing file with the same name as `saved_as`
        // is left out, because an overwritten file appears once and not twice.
        std::vector<std::string> expected_files = {c.saved_as};
        for (const auto& name : c.existing) {
            write_file(name, "old " + name);
            if (name != c.saved_as) expected_files.push_back(name);
        }
        // This comes after the files are written, as the mode can only be changed on a file that
        // exists.
        if (c.read_only) make_read_only(destination + c.existing[0]);
        settings::program_settings.overwrite_enabled = c.overwrite;
        const SentFile file{c.remote, file_contents(1300), "", false};
        serve({file});
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + c.saved_as), file.contents);
        for (const auto& name : c.existing) {
            if (name != c.saved_as) {
                EXPECT_EQ(read_file(destination + name), "old " + name);
            }
        }
        // Comparing the full listing also catches a leftover temporary or a file written outside
        // the destination, which checks of single names would miss.
        EXPECT_EQ(files_under_temp(), in_destination(expected_files));
        EXPECT_NE(log_text().find("  Saved as " + destination + c.saved_as + "\n"),
                  std::string::npos)
            << log_text();
        // The "terminal bytes" row sends an ESC in the name; written raw to the log, it could act
        // on the terminal that shows it.
        EXPECT_EQ(log_text().find('\x1b'), std::string::npos);
    }
}

struct DestinationFileCase {
    const char* label;
    bool exists;
    std::string saved_as;
};

// The sender offers OTHER.TXT in both rows, so the name on disk can come only from the receive
// path. An existing NEW.DAT is numbered like any other name, as overwriting is not enabled here.
TEST_F(FileTest, DestinationFileNameIsUsedWhateverTheSenderCallsIt) {
    const DestinationFileCase cases[] = {
        {"new", false, "NEW.DAT"},
        {"exists", true, "NEW0.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        if (c.exists) write_file("NEW.DAT", "old");
        // The path with its file name and the flag belong together: the flag marks the last
        // component as a file and not a directory.
        settings::program_settings.receive_path = destination + "NEW.DAT";
        destination_is_file = 1;
        const SentFile file{"OTHER.TXT", file_contents(900), "", false};
        serve({file});
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + c.saved_as), file.contents);
        if (c.exists) {
            EXPECT_EQ(read_file(destination + "NEW.DAT"), "old");
        }
    }
}

// A destination that is no directory and has no extension is most likely a
// directory mistyped: the panel says at once that one file goes there.
TEST_F(FileTest, SingleFileDestinationIsShownBeforeTheSenderStarts) {
    // The second value is the expected end of the field; an empty one means that the field must be
    // blank.
    const std::pair<const char*, const char*> cases[] = {
        {"incomming", "incomming (one file)"},
        {"NEW.DAT", ""},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        settings::program_settings.receive_path = destination + name;
        destination_is_file = 1;
        std::string storing;
        // The panel is read inside the handler, when the receiver has spoken but the peer has sent
        // nothing. As the peer never answers, Esc is pushed to end the run.
        peer->on_message([this, &storing](ScriptedSender&, const ReceivedMessage&) {
            storing = console->text(3, 15, 40);
            console->push_key(KEY_ESC);
        });
        run();
        // Trims the padding. On a blank field find_last_not_of returns npos, and adding 1 wraps it
        // to 0, which gives an empty string.
        const std::string field = storing.substr(0, storing.find_last_not_of(' ') + 1);
        // Each string ends with the empty string, so the blank case needs an exact comparison to
        // mean anything.
        if (*shown == '\0') {
            EXPECT_EQ(field, "");
        } else {
            EXPECT_TRUE(field.ends_with(shown)) << field;
        }
    }
}

struct LinkCase {
    const char* label;
    bool dangling;
    int16_t overwrite;
    std::string saved_as;
};

// The link points to a file outside the destination. Whether the link is kept or replaced, its
// target must stay untouched.
TEST_F(FileTest, SymbolicLinkAtTheNameIsNeverWrittenThrough) {
    const LinkCase cases[] = {
        {"kept", false, 0, "REPORT0.TXT"},
        {"replaced", false, 1, "REPORT.TXT"},
        {"dangling", true, 0, "REPORT0.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const std::string target = temp + "/outside.txt";
        // In the dangling row the target is not created, yet create_symlink succeeds, as it
        // doesn't need the target to exist. A plain existence test follows the link and would
        // report the name as free, but the row expects REPORT0.TXT.
        if (!c.dangling) std::ofstream(target) << "original";
        fs::create_symlink(target, destination + "REPORT.TXT");
        settings::program_settings.overwrite_enabled = c.overwrite;
        const SentFile file{"REPORT.TXT", file_contents(700), "", false};
        serve({file});
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(read_file(destination + c.saved_as), file.contents);
        EXPECT_FALSE(fs::is_symlink(destination + c.saved_as) && c.overwrite == 0 &&
                     c.saved_as == "REPORT.TXT");
        // Opening the dangling link for writing would have created the target, so its absence
        // shows that nothing went through the link.
        if (c.dangling) {
            EXPECT_FALSE(fs::exists(target));
        } else {
            EXPECT_EQ(read_file(target), "original");
        }
        // is_symlink looks at the link itself and not its target: overwriting must put a regular
        // file in the link's place.
        if (c.overwrite) {
            EXPECT_FALSE(fs::is_symlink(destination + "REPORT.TXT"));
        }
    }
}

TEST_F(FileTest, FailedOverwriteLeavesTheOldFileAndNoTemporary) {
    // The old contents differ from the new in length and fill, so a truncated or partly
    // overwritten file would fail the comparison.
    const std::string old_contents = file_contents(3000, 'q');
    write_file("REPORT.TXT", old_contents);
    settings::program_settings.overwrite_enabled = 1;
    const SentFile file{"REPORT.TXT", file_contents(2000), "", false};
    peer->on_message([file](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        SenderScript script = begin_batch(m, {file});
        // With 1100 of 2000 bytes sent and no end message, the run can end only by the receiver
        // giving up.
        script.data(file.contents.substr(0, 1100));  // then the sender falls silent
        s.send(script.bytes());
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_TIMEOUT);
    EXPECT_EQ(read_file(destination + "REPORT.TXT"), old_contents);
    // The old file alone may remain; a temporary left by the broken transfer would show up in this
    // listing.
    EXPECT_EQ(files_under_temp(), in_destination({"REPORT.TXT"}));
}

// `date` and `time` are in the packed DOS form. `date` is compared only when `date_set` is true.
struct StampCase {
    std::string item;
    bool date_set;
    uint16_t date;
    uint16_t time;
};

TEST_F(FileTest, TimeStampsSetTheValidParts) {
    // Hours start at bit 11, minutes at bit 5, and seconds are stored halved. Both 30 and 31
    // seconds therefore become 15, which is why all rows share this value.
    constexpr uint16_t time_134530 = 13 * 2048 + 45 * 32 + 15;
    // The year is stored as an offset from 1980 in seven bits, so 2107 is the last that fits. For
    // 2108 the offset would be 128: the date is dropped, but the time from the same item is still
    // set.
    const StampCase cases[] = {
        {"t1995,6,15,13,45,31", true, (1995 - 1980) * 512 + 6 * 32 + 15, time_134530},
        {"t2026,3,1,13,45,30", true, (2026 - 1980) * 512 + 3 * 32 + 1, time_134530},
        {"t2108,6,15,13,45,31", false, 0, time_134530},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        serve({SentFile{"A.TXT", file_contents(600), c.item, false}});
        run();
        ASSERT_EQ(result, display::RECEIVE_COMPLETE);
        std::FILE* stream = std::fopen((destination + "A.TXT").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        uint16_t date = 0;
        uint16_t time = 0;
        EXPECT_TRUE(platform::dos::get_file_date_time(stream, date, time));
        std::fclose(stream);
        EXPECT_EQ(time, c.time);
        if (c.date_set) {
            EXPECT_EQ(date, c.date);
        } else {
            // The top seven bits are the year's offset from 1980. This bound relies on the clock
            // of the machine that runs the test.
            EXPECT_GE((date >> 9) + 1980, 2024);  // its own date: today's
        }
    }
}

TEST_F(FileTest, TwoFilesForADestinationFileAreRefused) {
    settings::program_settings.receive_path = destination + "NEW.DAT";
    destination_is_file = 1;
    const SentFile one{"ONE.TXT", file_contents(600), "", false};
    const SentFile two{"TWO.TXT", file_contents(600), "", false};
    // The peer answers twice: it offers two files, then meets the receiver's cancel with an
    // acknowledgement and a cancel of its own, which lets the run end in order.
    peer->on_message([one, two](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) {
            s.send(begin_batch(m, {one, two}).bytes());
        } else if (m.starts_with('X')) {
            SenderScript script(512);
            script.answer({m.answer_item(), "T2"});
            script.message('C', {link::identification_item(), "X"});
            s.send(script.bytes());
        }
    });
    run();
    const auto cancels = messages_starting('X');
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].items, (Items{"X", "R0,0"}));
    // Refusing the extra file still counts as a completed run; the closing message is what tells
    // the two apart.
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(closing_message(), "Additional files refused");
    // The first file isn't kept either: nothing may remain on disk.
    EXPECT_EQ(files_under_temp(), Items{});
    // The file start after N was still handled once the cancel was answered;
    // the sender's cancel then closed that file as cancelled.
    EXPECT_NE(log_text().find("Received ONE.TXT \n  Transfer cancelled: "), std::string::npos)
        << log_text();
}

TEST_F(FileTest, LaterBatchCountsAndSizesChangeNothing) {
    settings::program_settings.receive_path = destination + "NEW.DAT";
    destination_is_file = 1;
    const SentFile file{"ONE.TXT", file_contents(700), "", false};
    peer->on_message([file](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        SenderScript script = begin_batch(m, {file});
        script.data(file.contents);
        // If the new count of 3 were taken, this single-file destination would have to refuse the
        // batch. No cancel may go out, and the figures stay at 1 file and 700 bytes.
        script.message('C', {script.partial_item(), "N3", "S99", "E"});
        s.send(script.bytes());
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_TRUE(messages_starting('X').empty());
    EXPECT_EQ(receive::receiver_state.announced_files, 1);
    EXPECT_EQ(receive::receiver_state.announced_total, 700);
    EXPECT_EQ(read_file(destination + "NEW.DAT"), file.contents);
}

// The same abort item is sent in two states, first with no file open and then in the middle of
// one; only the second may delete anything, and the batch goes on after both.
TEST_F(FileTest, RemoteAbortDeletesAnOpenFileOnly) {
    const SentFile one{"ONE.TXT", file_contents(700, 'o'), "", false};
    const SentFile two{"TWO.TXT", file_contents(300, 't'), "", false};
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        SenderScript script(512);
        script.answer({m.answer_item(), "T2"});
        // Two files with 700 + 300 = 1000 bytes in all.
        Items items = batch_header(2, 1000, 512);
        items.push_back("A");  // no file open yet: only the event
        for (auto& item : file_start(1, one))
            items.push_back(item);
        script.message('C', items);
        // Stops 100 bytes short of the announced 700, so the first file is still open when the
        // abort arrives.
        script.data(one.contents.substr(0, 600));
        // The abort comes before the next file's start in the same message. Items must be handled
        // in order, or the abort would hit TWO.TXT instead of ONE.TXT.
        items = {script.partial_item(), "A"};
        for (auto& item : file_start(2, two))
            items.push_back(item);
        script.message('C', items);
        script.data(two.contents);
        script.message('C', {script.partial_item(), "E"});
        s.send(script.bytes());
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(files_under_temp(), in_destination({"TWO.TXT"}));
    EXPECT_EQ(read_file(destination + "TWO.TXT"), two.contents);
    const std::string log = log_text();
    EXPECT_NE(log.find("Received ONE.TXT \n  Transfer cancelled: by remote system\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Received TWO.TXT : Completed\n  Saved as " + destination + "TWO.TXT\n"),
              std::string::npos)
        << log;
}

// `items` is sent as it stands, after a valid answer to the receiver's first message, so the fault
// lies in the row alone.
struct MalformedCase {
    const char* label;
    Items items;  // the first C message
};

TEST_F(FileTest, MalformedMessagesEndTheTransfer) {
    const std::string ident = link::identification_item();
    // "check type 3" has to stay the last row, because the check after the loop reads the state
    // that the last run left behind.
    const MalformedCase cases[] = {
        {"file number skipped", {ident, "B512", "N1", "F2,A.TXT", "s10"}},
        {"file start without comma", {ident, "B512", "N1", "F1", "s10"}},
        {"identification without comma", {"V100", "B512", "N1", "F1,A.TXT", "s10"}},
        {"check type 3", {ident, "T3", "B512", "N1", "F1,A.TXT", "s10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const Items items = c.items;
        peer->on_message([items](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            SenderScript script(512);
            script.answer({m.answer_item(), "T2"});
            script.message('C', items);
            s.send(script.bytes());
        });
        run();
        EXPECT_EQ(result, display::RECEIVE_MALFORMED);
        EXPECT_EQ(closing_message(), "Error in message format.");
        // A malformed message must also reach the caller of the program, through its exit status.
        EXPECT_EQ(settings::program_settings.exit_status, 1);
        EXPECT_EQ(files_under_temp(), Items{});
    }
    // T3 is judged after the rest of its message: the file size was taken.
    EXPECT_EQ(receive::receiver_state.announced_size, 10);
}

}  // namespace
}  // namespace receive_test
