// What a receive reports to its user and its scripts: the exit status by
// how the batch ended, and files whose last bytes no check covers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "display/receive_status.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "receive/receiver_state.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::SenderScript;

// 1500 bytes are two blocks of 512 and 476 more, so a complete transfer needs a partial block
// item. The headers below write this size out as 1500; change them together.
const SentFile ONE{"ONE.TXT", file_contents(1500, 'o'), "", false};

// Takes the first list by value, so the caller's list stays unchanged.
Items with(Items items, const Items& more) {
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

// The sender's answer to a cancel request ("X;R<file>,<offset>"): the R
// answer as to a restart, then its own cancel message.
Bytes answer_cancel(const ReceivedMessage& m) {
    // A cancel request without a second item throws here.
    const std::string restart = m.items.at(1);  // "R<file>,<offset>"
    const std::size_t comma = restart.find(',');
    // For "R1,512" the comma is at 2, which gives file "1" and offset "512".
    const std::string file = restart.substr(1, comma - 1);
    SenderScript script(128);
    Items answer = {m.answer_item(), "T2"};
    // For file 0 the answer carries neither block length, file nor offset.
    if (file != "0") answer = with(answer, {"B128", "f" + file, "o" + restart.substr(comma + 1)});
    script.answer(answer);
    script.message('C', {link::identification_item(), "X"});
    return script.bytes();
}

// One way for a batch to end, with the end reason and exit status expected of it. The result is
// not listed, since all cases expect RECEIVE_COMPLETE. The cases are filled in by position, so a
// new field must keep the order.
struct OutcomeCase {
    const char* label;
    // What the sender puts on the line after the start request.
    std::function<Bytes(const ReceivedMessage&)> batch;
    // This flag and the next both make the destination a single file; this one puts it in a
    // directory that does not exist.
    bool destination_file_missing_directory = false;  // "Can't open file"
    bool announce_two_files_to_a_file = false;        // "Additional files refused"
    rlim_t file_size_limit = RLIM_INFINITY;           // writes beyond it fail
    int16_t end_reason;
    int16_t exit_status;
};

// Adds a sender that can stop a batch at a chosen point and that answers cancel requests, so that
// a cancelled receive ends by agreement and not by timeout.
class OutcomeTest : public ReceiverFixture {
protected:
    // The start of a one-file batch: answer, header with `files`, file 1's start.
    static SenderScript batch_of_one(const ReceivedMessage& start, int files) {
        // Only the announced count follows the argument: the total stays 1500, the size of ONE,
        // and only file 1 is started.
        SenderScript script(512);
        script.answer({start.answer_item(), "T2"});
        script.message('C', with(batch_header(files, 1500, 512), file_start(1, ONE)));
        return script;
    }

    void serve_case(const OutcomeCase& c) {
        // A copy, so the handler does not depend on the case outliving it.
        const auto batch = c.batch;
        peer->on_message([batch](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) s.send(batch(m));
            if (m.starts_with('X')) s.send(answer_cancel(m));
        });
    }
};

// Runs each ending in a fresh fixture. The result is RECEIVE_COMPLETE throughout, as it tells how
// the exchange ended and not whether the files were stored; that shows in end_reason and
// exit_status.
TEST_F(OutcomeTest, ExitStatusIsZeroOnlyForABatchStoredComplete) {
    const OutcomeCase cases[] = {
        {"every file stored", [](const ReceivedMessage& m) { return whole_batch(m, {ONE}); }, false,
         false, RLIM_INFINITY, 0, 0},
        {"the sender's user cancels",
         [](const ReceivedMessage& m) {
             SenderScript script = batch_of_one(m, 1);
             // 1024 bytes are two whole blocks, so the cancel message needs no partial item before
             // it.
             script.data(ONE.contents.substr(0, 1024));
             script.message('C', {link::identification_item(), "X"});
             return script.bytes();
         },
         false, false, RLIM_INFINITY, display::RECEIVE_EVENT_REMOTE_ABORTED, 1},
        {"the sender abandons the file",
         [](const ReceivedMessage& m) {
             SenderScript script = batch_of_one(m, 1);
             // 700 bytes leave 188 after the first block, which the partial item covers. The "A"
             // after it gives up the file while "E" still ends the batch normally, hence end
             // reason 0 with exit status 1.
             script.data(ONE.contents.substr(0, 700));
             script.message('C', {script.partial_item(), "A", "E"});
             return script.bytes();
         },
         false, false, RLIM_INFINITY, 0, 1},
        {"the file cannot be created",
         [](const ReceivedMessage& m) {
             SenderScript script = batch_of_one(m, 1);
             // No closing message follows: the receiver is expected to cancel once the file cannot
             // be opened, and serve_case answers that.
             script.data(ONE.contents);
             return script.bytes();
         },
         true, false, RLIM_INFINITY, display::RECEIVE_EVENT_CANT_OPEN_FILE, 1},
        {"additional files refused",
         [](const ReceivedMessage& m) { return batch_of_one(m, 2).bytes(); }, false, true,
         RLIM_INFINITY, display::RECEIVE_EVENT_TOO_MANY_FILES, 1},
        {"writing the file fails",
         [](const ReceivedMessage& m) {
             // 40000 bytes against a limit of 4096, so writing fails partway through the file.
             const SentFile big{"BIG.TXT", file_contents(40000, 'b'), "", false};
             return whole_batch(m, {big});
         },
         false, false, 4096, display::RECEIVE_EVENT_FILE_ERROR, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The framework has already run SetUp once, so each case first clears away the previous
        // fixture; the last one is left to the framework.
        TearDown();
        SetUp();
        // SetUp does not reset this member, so a value from the previous case would carry over.
        destination_is_file = 0;
        if (c.destination_file_missing_directory || c.announce_two_files_to_a_file) {
            destination_is_file = 1;
            // Set after SetUp, which clears the settings; run() keeps a path that is not empty.
            settings::program_settings.receive_path = c.destination_file_missing_directory
                                                          ? temp + "/missing/NEW.DAT"
                                                          : destination + "NEW.DAT";
        }
        serve_case(c);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit return
        // an error, which is what the receiver is to meet.
        const auto saved_xfsz = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered; with the hard limit untouched, the saved value can be
        // restored without privileges.
        limited.rlim_cur = c.file_size_limit;
        setrlimit(RLIMIT_FSIZE, &limited);
        run();
        // The limit holds for the whole process, so it is lifted before the checks below write
        // their output.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_xfsz);
        EXPECT_EQ(result, display::RECEIVE_COMPLETE) << closing_message();
        EXPECT_EQ(receive::receiver_state.end_reason, c.end_reason);
        EXPECT_EQ(settings::program_settings.exit_status, c.exit_status) << closing_message();
    }
}

// The sender ends file 1 inside a block without the partial block item that
// would check its last bytes.
struct UncoveredCase {
    // A way to end file 1 without its check item, and the files that should be left. One saved
    // name also tells the test to send a second file.
    const char* label;
    Items after_file;                // the items that end file 1
    std::vector<std::string> saved;  // what the destination holds afterwards
};

// The 476 bytes behind the last full block arrive intact but unchecked, and the file must not be
// kept. The batch goes on all the same: a second file that is properly closed is stored.
TEST_F(OutcomeTest, BytesNoCheckCoversFailTheFile) {
    const SentFile two{"TWO.TXT", file_contents(300, 't'), "", false};
    const UncoveredCase cases[] = {
        {"end of the batch", {"E"}, {}},
        {"next file start", file_start(2, two), {"TWO.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        const Items after = c.after_file;
        // Chosen by the number of saved names: none means a batch of one file, one means TWO.TXT
        // follows.
        const bool second = c.saved.size() == 1;
        peer->on_message([&, after, second](ScriptedSender& s, const ReceivedMessage& m) {
            if (!m.starts_with('V')) return;
            SenderScript script = batch_of_one(m, second ? 2 : 1);
            script.data(ONE.contents);  // two full blocks and 476 bytes
            script.partial_item();      // ends the block; the item is left out
            script.message('C', after);
            if (second) {
                script.data(two.contents);
                // 300 bytes are less than a block, so this item checks all of TWO.TXT.
                script.message('C', {script.partial_item(), "E"});
            }
            s.send(script.bytes());
        });
        run();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        // One failed file sets the exit status, even when the other one was stored.
        EXPECT_EQ(settings::program_settings.exit_status, 1);
        std::vector<std::string> expected;
        for (const auto& name : c.saved)
            expected.push_back("in/" + name);
        // The exact list also rules out a partial or temporary copy of ONE.TXT anywhere under
        // temp.
        EXPECT_EQ(files_under_temp(), expected);
        if (second) {
            EXPECT_EQ(read_file(destination + "TWO.TXT"), two.contents);
        }
        EXPECT_NE(log_text().find("Received ONE.TXT \n  Transfer cancelled: unrecoverable error\n"),
                  std::string::npos)
            << log_text();
    }
}

// A file operation that fails, as a full or failing disk makes it fail: the
// file is never stored, the sender is asked to cancel with the reason the
// screen shows, and the log says why.
struct FaultCase {
    // Names the case in failure output through SCOPED_TRACE.
    const char* label;
    platform::dos::FileOperation operation;
    platform::dos::FileError error;
    bool restart = false;  // a damaged block makes a restart request first
    bool resume = false;   // RESUME:ON, with a stamped file
    // What run() returns; the table expects RECEIVE_DISK_ERROR where the length cut at the close
    // fails and RECEIVE_COMPLETE elsewhere.
    int16_t result;
    int16_t end_reason;
    const char* logged;  // the log's reason text
};

// Each case makes one kind of file operation fail during an otherwise good transfer of ONE.TXT.
// The sender answers start, restart and cancel requests, so the operation that fails decides the
// outcome.
TEST_F(OutcomeTest, FailedFileOperationsFailTheFile) {
    using platform::dos::FileError;
    using platform::dos::FileOperation;
    const FaultCase cases[] = {
        {"write, disk full", FileOperation::Write, FileError::NoSpace, false, false,
         display::RECEIVE_COMPLETE, display::RECEIVE_EVENT_NOT_ENOUGH_SPACE, "No space on disk."},
        {"write, other failure", FileOperation::Write, FileError::Other, false, false,
         display::RECEIVE_COMPLETE, display::RECEIVE_EVENT_FILE_ERROR, "file error"},
        {"length cut at the close", FileOperation::SetLength, FileError::Other, false, false,
         display::RECEIVE_DISK_ERROR, 0, "file error"},
        {"length cut at the close, disk full", FileOperation::SetLength, FileError::NoSpace, false,
         false, display::RECEIVE_DISK_ERROR, display::RECEIVE_EVENT_NOT_ENOUGH_SPACE,
         "No space on disk."},
        {"seek after a restart request", FileOperation::Seek, FileError::Other, true, false,
         display::RECEIVE_COMPLETE, display::RECEIVE_EVENT_FILE_ERROR, "file error"},
        {"hold of a partial file", FileOperation::Hold, FileError::Other, false, true,
         display::RECEIVE_COMPLETE, display::RECEIVE_EVENT_FILE_ERROR, "file error"},
        {"file start, disk full", FileOperation::Create, FileError::NoSpace, false, false,
         display::RECEIVE_COMPLETE, display::RECEIVE_EVENT_NOT_ENOUGH_SPACE, "No space on disk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        // The stamp is given only in the resume case; elsewhere the file start has no stamp item.
        const SentFile file{"ONE.TXT", ONE.contents, c.resume ? "t2019,3,14,15,9,26" : "", false};
        const bool restart = c.restart;
        peer->on_message([&file, restart](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) {
                SenderScript script(512);
                script.answer({m.answer_item(), "T2"});
                script.message('C', with(batch_header(1, 1500, 512), file_start(1, file)));
                if (restart) {
                    script.data(file.contents.substr(0, 512));
                    // The good first block is taken out of the script, and the damaged second one
                    // is built by hand with the next sequence number.
                    Bytes bytes = script.bytes();
                    Bytes bad =
                        wire_peer::data_block(wire_peer::to_bytes(file.contents.substr(512, 512)),
                                              script.sequence() + 1, wire_peer::Check::Crc16);
                    // Flips one bit after the check was computed, so the block no longer matches
                    // its CRC and the receiver has to ask for a restart.
                    bad[3] ^= 0x20;
                    bytes.insert(bytes.end(), bad.begin(), bad.end());
                    s.send(bytes);
                    // Nothing follows the damaged block; the rest is sent only when the restart
                    // request comes.
                    return;
                }
                script.data(file.contents);
                script.message('C', {script.partial_item(), "E"});
                s.send(script.bytes());
            } else if (m.starts_with('R')) {
                SenderScript script(512);
                // The restart resumes file 1 at 512, behind the good block. The 988 bytes left are
                // one block and 476 bytes, so the closing item is needed again.
                script.answer({m.answer_item(), "T2", "B512", "f1", "o512"});
                script.data(file.contents.substr(512));
                script.message('C', {script.partial_item(), "E"});
                s.send(script.bytes());
            } else if (m.starts_with('X')) {
                s.send(answer_cancel(m));
            }
        });
        // Like the armed failure below, this follows SetUp, which clears the settings and
        // dos_state.
        settings::program_settings.resume_enabled = c.resume ? 1 : 0;
        platform::dos::arm_file_fault(c.operation, 1, c.error);
        run();
        EXPECT_EQ(result, c.result) << closing_message();
        EXPECT_EQ(receive::receiver_state.end_reason, c.end_reason);
        EXPECT_EQ(settings::program_settings.exit_status, 1);
        // Nothing may remain, neither under the final name nor as a partial file; files_under_temp
        // leaves out the log itself.
        EXPECT_EQ(files_under_temp(), std::vector<std::string>{}) << log_text();
        const std::string logged =
            std::string("Received ONE.TXT \n  Transfer cancelled: ") + c.logged + "\n";
        EXPECT_NE(log_text().find(logged), std::string::npos) << log_text();
        // When the disk is full the closing screen gives the same reason as the log, also where
        // the result is RECEIVE_DISK_ERROR.
        if (c.end_reason == display::RECEIVE_EVENT_NOT_ENOUGH_SPACE) {
            EXPECT_EQ(closing_message(), "No space on disk.");
        }
    }
}

// The 16-bit sum misses errors a CRC catches: a batch checked by sums says
// so once on the status line and once per file in the log.
TEST_F(OutcomeTest, SumChecksAreSaid) {
    // A second file shows the difference between one notice per batch and one log line per file.
    const SentFile two{"TWO.TXT", file_contents(700, 't'), "", false};
    for (const char* check : {"T1", "T2"}) {
        SCOPED_TRACE(check);
        TearDown();
        SetUp();
        // SetUp sets display to 1; this test runs with 0 and looks for the notice on standard
        // output.
        settings::program_settings.display = 0;
        // A string rather than the pointer, so that the handler owns its copy and the comparison
        // with "T1" below compares text.
        const std::string item = check;
        peer->on_message([&two, item](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) s.send(whole_batch(m, {ONE, two}, 512, item));
        });
        ::testing::internal::CaptureStdout();
        run();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, display::RECEIVE_COMPLETE);
        EXPECT_EQ(settings::program_settings.exit_status, 0);
        const bool sums = item == "T1";
        const std::string said = sums ? "  Checked by 16-bit sums\n" : "";
        // Compares the whole log, which works because each pass has a new temporary directory.
        // With "T2" the sums line is absent after both files.
        EXPECT_EQ(log_text(), "Received ONE.TXT : Completed\n  Saved as " + destination +
                                  "ONE.TXT\n" + said + "Received TWO.TXT : Completed\n  Saved as " +
                                  destination + "TWO.TXT\n" + said);
        const std::string notice = "\nChecked by 16-bit sums\n";
        const std::size_t at = printed.find(notice);
        EXPECT_EQ(at != std::string::npos, sums) << printed;
        // Searching on from behind the first notice shows that it is not repeated for the second
        // file.
        if (sums) {
            EXPECT_EQ(printed.find("sums", at + notice.size()), std::string::npos) << printed;
        }
    }
}

// Once the receiver's final answer has left the UART the sender owes nothing:
// the settle ends soon after, and bytes that still come are taken first.
// Without a final answer (the sender fell silent) what may come is not known,
// and it waits for half a second of quiet.
struct SettleCase {
    // The limits are in milliseconds of machine time; the lower one is included, the upper one is
    // not.
    const char* label;
    bool ended_by_sender;
    bool stray_bytes;  // three bytes arrive 30 ms after the final answer
    int16_t result;
    int64_t quiet_min_ms, quiet_max_ms;  // from the settle's start or the stray bytes
};

// Measures how long the line must stay quiet before the settle returns, in the three situations of
// the table.
TEST_F(OutcomeTest, TheSettleAfterTheFinalAnswerIsShort) {
    const SettleCase cases[] = {
        {"final answer", true, false, display::RECEIVE_COMPLETE, 50, 120},
        {"bytes behind the final answer", true, true, display::RECEIVE_COMPLETE, 50, 120},
        {"sender fell silent", false, false, display::RECEIVE_TIMEOUT, 500, 620},
    };
    constexpr int64_t MS = 1'000'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        int64_t stray_done_ns = 0;
        peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) {
                SenderScript script = batch_of_one(m, 1);
                // Either all 1500 bytes, closed properly, or two whole blocks and then silence
                // until the receiver times out.
                script.data(ONE.contents.substr(0, c.ended_by_sender ? 1500 : 1024));
                if (c.ended_by_sender) script.message('C', {script.partial_item(), "E"});
                s.send(script.bytes());
            } else if (m.starts_with('E') && c.stray_bytes) {
                s.send(wire_peer::to_bytes("xyz"), 30 * MS);
                // The time at which the last stray byte has arrived. At 115200 baud a byte takes
                // 10 bits with its start and stop bits, about 86,806 ns, so three take some 0.26
                // ms after the 30 ms delay.
                stray_done_ns = s.now_ns() + 30 * MS + 3 * 86'806;
            }
        });
        // The last argument asks for the settle, without which neither of its times would be set.
        run(115200, 0, true);
        EXPECT_EQ(result, c.result);
        // Stray bytes must have been read before the settle returned, not left waiting on the
        // line.
        EXPECT_EQ(machine->line(1).pending(), 0u);
        // Stray bytes restart the quiet period, so it is measured from the last of them. For a
        // silent sender it counts from the settle's start; the silence before the timeout does not
        // shorten it.
        const int64_t from_ns = c.stray_bytes ? stray_done_ns : settle_began_ns;
        // Stays 0 if the final answer, and with it the stray bytes, never came; the difference
        // below would then mean nothing.
        ASSERT_GT(from_ns, 0);
        // Whole milliseconds, rounded down: 119.9 ms counts as 119 and is still below 120.
        const int64_t quiet_ms = (settle_ended_ns - from_ns) / MS;
        EXPECT_GE(quiet_ms, c.quiet_min_ms);
        EXPECT_LT(quiet_ms, c.quiet_max_ms);
    }
}

}  // namespace
}  // namespace receive_test
