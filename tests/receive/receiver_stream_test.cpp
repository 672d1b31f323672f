// The receiver's main loop against a sender that falls silent, damages a
// block, answers restarts badly or late, or is cancelled with Esc.
#include <gtest/gtest.h>

#include <span>
#include "display/receive_status.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "receive/receiver_state.h"
#include "receiver_fixture.h"
#include "settings/settings.h"

namespace receive_test {
namespace {

using namespace tarnwick;
using Items = std::vector<std::string>;
using wire_peer::Check;
using wire_peer::SenderScript;

// Gives the tests below the sender's side of a transfer. A SenderScript builds the good bytes, and
// the helpers append a damaged block to them or build the answer to a restart request. A test
// installs its callbacks on the peer first and then calls run(); only after run() returns does it
// compare the result, the messages the peer recorded and the files on disk.
class StreamTest : public ReceiverFixture {
protected:
    // A data block whose check does not fit its data.
    static Bytes damaged_block(const std::string& data, int sequence) {
        Bytes block = wire_peer::data_block(wire_peer::to_bytes(data), sequence, Check::Crc16);
        // The check was worked out over the unchanged block, so flipping a single bit afterwards
        // is enough to make the two disagree while the block keeps its length.
        block[3] ^= 0x20;
        return block;
    }

    // Takes the first part by value, so the caller's bytes stay as they were and the copy can be
    // extended and returned.
    static Bytes joined(Bytes first, const Bytes& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    }

    // The script's bytes, then a damaged block of data as its next block.
    static Bytes then_damaged(const SenderScript& script, const std::string& data) {
        // The damaged block carries the number the receiver expects next, so the check alone is
        // what can make it refuse the block. The script is const and its own sequence does not
        // move on.
        return joined(script.bytes(), damaged_block(data, script.sequence() + 1));
    }

    // The R answer alone to request m for file `number` at `offset`.
    static SenderScript answer_only(const ReceivedMessage& m, int number, std::size_t offset) {
        SenderScript script(128);
        // For file 1 at 512 the last two items are "f1" and "o512". The answer item comes from
        // request m itself, which ties the answer to that one send of the request.
        script.answer({m.answer_item(), "T2", "B128", "f" + std::to_string(number),
                       "o" + std::to_string(offset)});
        return script;
    }

    // A restart answer to request m, resending `rest` of file `number` from
    // `offset` in blocks of 128, then the closing items and E.
    static Bytes restart_answer(const ReceivedMessage& m, int number, std::size_t offset,
                                const std::string& rest) {
        SenderScript script = answer_only(m, number, offset);
        script.data(rest);
        // The length given here counts the data bytes sent since the restart, not the whole file:
        // a 700-byte file resumed at 512 passes 188.
        close_file(script, rest.size(), 128, {"E"});
        return script.bytes();
    }

    // Pushes the key once, at the first step at or after at_ns. The flag `done` lives inside the
    // callback and keeps its value between steps, hence the mutable lambda; without it the key
    // would be pushed again at every later step.
    void push_key_at(int64_t at_ns, int key) {
        peer->on_step([this, at_ns, key, done = false](ScriptedSender& s) mutable {
            if (done || s.now_ns() < at_ns) return;
            done = true;
            console->push_key(key);
        });
    }
};

TEST_F(StreamTest, ThreeSilencesAreReportedAndTheTransferGoesOn) {
    const SentFile file{"A.TXT", file_contents(1000), "", false};
    peer->on_message([file](ScriptedSender& s, const ReceivedMessage& m) {
        if (!m.starts_with('V')) return;
        SenderScript script = begin_batch(m, {file});
        script.data(file.contents.substr(0, 512));
        s.send(script.bytes());
        SenderScript rest(512);
        // The second script continues the numbering of the first, so the receiver sees one
        // unbroken run of blocks with a long gap in it.
        rest.set_sequence(script.sequence());
        rest.data(file.contents.substr(512));
        close_file(rest, 488, 512, {"E"});
        // The delay has to fit between two limits: long enough for three silences to be reported,
        // short enough that a fourth, which ends the transfer, does not come.
        s.send(rest.bytes(), 35 * SECOND_NS);
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
    const auto reports = messages_starting('t');
    ASSERT_EQ(reports.size(), 3u);
    // Each report names the file and the bytes confirmed so far. Nothing arrives between the
    // reports, so all three carry the same 512.
    for (const auto& r : reports)
        EXPECT_EQ(r.items, (Items{"t", "f1,512"}));
}

TEST_F(StreamTest, AFourthSilenceEndsTheTransfer) {
    const SentFile file{"A.TXT", file_contents(1000), "", false};
    peer->on_message([file](ScriptedSender& s, const ReceivedMessage& m) {
        // The batch is opened but no data follows, so the receiver hears nothing more and runs
        // through all its silences.
        if (m.starts_with('V')) s.send(begin_batch(m, {file}).bytes());
    });
    run();
    EXPECT_EQ(messages_starting('t').size(), 3u);
    EXPECT_EQ(result, display::RECEIVE_TIMEOUT);
    EXPECT_EQ(closing_message(), "Transfer failed - communications timeout");
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    // A transfer that fails must leave no file behind under the temporary directory.
    EXPECT_EQ(files_under_temp(), Items{});
}

// File 2 is damaged after 1536 good bytes; the receiver asks for R2,1536 and
// takes the rest in blocks of 128.
TEST_F(StreamTest, BadCheckRestartsFromTheConfirmedOffset) {
    const SentFile one{"ONE.TXT", file_contents(700, 'o'), "", false};
    const SentFile two{"TWO.TXT", file_contents(2500, 't'), "", false};
    // Holds -1 until the restart status is first seen, then keeps the event shown at that moment.
    int16_t event_at_request = -1;
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) {
            SenderScript script = begin_batch(m, {one, two});
            script.data(one.contents);
            // The items that close file 1 also open file 2, so the data after them belongs to file
            // 2 and its offsets count from 0 again.
            Items next = file_start(2, two);
            close_file(script, one.contents.size(), 512, next);
            script.data(two.contents.substr(0, 1536));
            // Three blocks of 512 make the 1536 good bytes. The damaged block holds bytes 1536 to
            // 2047, which do not count as confirmed, so the restart point stays in front of it.
            s.send(then_damaged(script, two.contents.substr(1536, 512)));
        } else if (m.starts_with('R')) {
            s.send(restart_answer(m, 2, 1536, two.contents.substr(1536)));
        }
    });
    // The event has to be caught while the transfer runs: once the restart succeeds, last_event is
    // overwritten with RECEIVE_EVENT_ERROR_FIXED, and after run() the data error could no longer
    // be seen.
    peer->on_step([&](ScriptedSender&) {
        const auto& d = display::receiver_display;
        if (event_at_request == -1 &&
            d.present_status == display::RECEIVE_STATUS_REQUESTING_RESTART) {
            event_at_request = d.last_event;
        }
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    const auto requests = messages_starting('R');
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].items, Items{"R2,1536"});
    // One request goes out as five copies on the line, yet it is listed as a single message and
    // raises the retry count by one.
    EXPECT_EQ(peer->copies_of(requests[0]), 5);
    EXPECT_EQ(event_at_request, display::RECEIVE_EVENT_DATA_ERROR);
    EXPECT_EQ(display::receiver_display.last_event, display::RECEIVE_EVENT_ERROR_FIXED);
    EXPECT_EQ(link::link_block.retry_count, 1);
    // The length was 512 before the damage. The restart answer's "B128" sets the new one, and it
    // stays in force to the end of the batch.
    EXPECT_EQ(link::link_block.block_length, 128);
    EXPECT_EQ(read_file(destination + "ONE.TXT"), one.contents);
    EXPECT_EQ(read_file(destination + "TWO.TXT"), two.contents);
}

// 1024 bytes were written before the restart from 512; the file ends at 700.
TEST_F(StreamTest, FileIsCutToItsLengthAfterARestart) {
    // The restart overwrites bytes 512 to 699 with the right data. Without a cut at 700, the 'z'
    // bytes of the damaged block from 700 to 1023 would remain as a tail of 324 bytes.
    const SentFile file{"A.TXT", file_contents(700), "", false};
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) {
            SenderScript script = begin_batch(m, {file});
            script.data(file.contents.substr(0, 512));
            s.send(then_damaged(script, file_contents(512, 'z')));
        } else if (m.starts_with('R')) {
            EXPECT_EQ(m.items, Items{"R1,512"});
            s.send(restart_answer(m, 1, 512, file.contents.substr(512)));
        }
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

// A compressed file restarts with a fresh decompressor: the sender begins a
// new compressed stream at the confirmed offset.
TEST_F(StreamTest, CompressedFileRestartsWithAFreshDecompressor) {
    const SentFile file{"Z.TXT", std::string(2000, 'z') + file_contents(4000), "", true};
    peer->on_message([&](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) {
            SenderScript script = begin_batch(m, {file});
            const Bytes data = line_data(file);
            script.data(std::span(data).first(1024));
            Bytes bytes = script.bytes();
            // Blocks are cut from the compressed bytes as they go over the line: 1024 good ones,
            // then 512 whose last byte is altered after the check was computed.
            Bytes bad = wire_peer::data_block(std::span(data).subspan(1024, 512),
                                              script.sequence() + 1, Check::Crc16);
            bad.back() ^= 0x40;
            bytes.insert(bytes.end(), bad.begin(), bad.end());
            s.send(bytes);
        } else if (m.starts_with('R')) {
            // Skips "R1," to reach the number. This offset counts bytes of the file's contents,
            // not compressed bytes on the line, so it is not expected to be 1024.
            const int64_t offset = link::read_number(m.items[0].substr(3));
            EXPECT_GE(offset, 1);
            SenderScript script = answer_only(m, 1, static_cast<std::size_t>(offset));
            // Compresses the contents from the offset on as if they were a file of their own. A
            // receiver that kept its old decompressor state would misread this stream.
            const Bytes rest = line_data(SentFile{"", file.contents.substr(offset), "", true});
            script.data(rest);
            close_file(script, rest.size(), 128, {"E"});
            s.send(script.bytes());
        }
    });
    run();
    EXPECT_EQ(messages_starting('R').size(), 1u);
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(read_file(destination + "Z.TXT"), file.contents);
}

TEST_F(StreamTest, LostCarrierEndsTheTransfer) {
    const SentFile file{"A.TXT", file_contents(1000), "", false};
    peer->on_message([file](ScriptedSender& s, const ReceivedMessage& m) {
        if (m.starts_with('V')) s.send(begin_batch(m, {file}).bytes());
    });
    // The carrier is gone before the run begins, but the peer still answers the start request, so
    // the loss ends a transfer that has started and not the start wait.
    drop_carrier();
    run();
    EXPECT_EQ(result, display::RECEIVE_TIMEOUT);
    // The result is the same as for a silent sender; only the end reason and the closing message
    // tell the two apart.
    EXPECT_EQ(receive::receiver_state.end_reason, display::RECEIVE_EVENT_CARRIER_LOST);
    EXPECT_EQ(closing_message(), "Communications timeout.");
    // With no carrier there is nobody to cancel with, so no cancel request may be sent.
    EXPECT_TRUE(messages_starting('X').empty());
    EXPECT_EQ(files_under_temp(), Items{});
}

// Sends file 1's first block, then a damaged one, so that a restart request
// R1,512 follows; `answer` decides what the sender does with each request.
class RestartAnswerTest : public StreamTest {
protected:
    // One good block of 512 leaves 388 bytes for the restart, which go out as three blocks of 128
    // and a last piece of 4.
    const SentFile file{"A.TXT", file_contents(900), "", false};

    // The `requests` counter passes 0 for the first restart request, 1 for the second and so on,
    // which lets a test answer each send differently. The callback runs during run(), so anything
    // `answer` captures by reference must live until run() returns.
    void damage_then(std::function<void(ScriptedSender&, const ReceivedMessage&, int)> answer) {
        peer->on_message(
            [this, answer, requests = 0](ScriptedSender& s, const ReceivedMessage& m) mutable {
                if (m.starts_with('V')) {
                    SenderScript script = begin_batch(m, {file});
                    script.data(file.contents.substr(0, 512));
                    s.send(then_damaged(script, file_contents(512, 'z')));
                } else if (m.starts_with('R')) {
                    answer(s, m, requests++);
                }
            });
    }
    Bytes good_answer(const ReceivedMessage& m) const {
        return restart_answer(m, 1, 512, file.contents.substr(512));
    }
};

TEST_F(RestartAnswerTest, WrongOffsetIsResentAtOnce) {
    damage_then([this](ScriptedSender& s, const ReceivedMessage& m, int n) {
        // The answer fits the request but names offset 400 where 512 was asked for. The receiver
        // must not take data from there, and asks again within a second instead of waiting for the
        // next timed send.
        s.send(n == 0 ? answer_only(m, 1, 400).bytes() : good_answer(m));
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    const auto requests = messages_starting('R');
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_LT(requests[1].at_ns - requests[0].at_ns, SECOND_NS);
    EXPECT_EQ(link::link_block.retry_count, 2);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

TEST_F(RestartAnswerTest, NoAnswerGivesUpAfterSeventyFiveSeconds) {
    damage_then([](ScriptedSender&, const ReceivedMessage&, int) {});
    run();
    const auto requests = messages_starting('R');
    ASSERT_EQ(requests.size(), 5u);
    const int64_t first = requests[0].at_ns;
    // The waits between sends grow by five seconds each time: 5, 10, 15 and 20 put the sends at 0,
    // 5, 15, 30 and 50. A last wait of 25 seconds ends the attempt at 75.
    const int expected_s[] = {0, 5, 15, 30, 50};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(requests[i].items, Items{"R1,512"});
        EXPECT_EQ(peer->copies_of(requests[i]), 5);
        EXPECT_GE(requests[i].at_ns - first, expected_s[i] * SECOND_NS) << i;
        // Each send gets a window of one second, so a schedule that drifts by a whole step fails
        // here.
        EXPECT_LT(requests[i].at_ns - first, (expected_s[i] + 1) * SECOND_NS) << i;
    }
    EXPECT_GE(machine->now_ns() - first, 75 * SECOND_NS);
    EXPECT_LT(machine->now_ns() - first, 77 * SECOND_NS);
    EXPECT_EQ(link::link_block.retry_count, 5);
    EXPECT_EQ(result, display::RECEIVE_NO_SYNC);
    EXPECT_EQ(closing_message(), "Transfer failed - error limit exceeded");
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    EXPECT_EQ(files_under_temp(), Items{});
}

TEST_F(RestartAnswerTest, LateAnswerToAnEarlierSendIsIgnored) {
    std::optional<ReceivedMessage> first;
    damage_then([&](ScriptedSender& s, const ReceivedMessage& m, int n) {
        if (n == 0) {
            first = m;
            return;
        }
        // This answer has the right file and offset; only its answer item, made from the first
        // request, shows that it is late. Taking it, or counting it as a wrong answer, would upset
        // the count of two requests below.
        s.send(answer_only(*first, 1, 512).bytes());
        s.send(good_answer(m), SECOND_NS);
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(messages_starting('R').size(), 2u);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

// Noise made a frame start just before the answer: the false message runs
// into the answer's own frame start, which must still be read.
TEST_F(RestartAnswerTest, AnswerBehindANoiseFrameStartIsTaken) {
    damage_then([this](ScriptedSender& s, const ReceivedMessage& m, int) {
        // The false message would swallow the first 64 bytes of the real answer. If the receiver
        // skipped them all, the answer would be lost and a second request would be needed, which
        // the count of one rules out.
        s.send(joined({0x01, 'Q', 0x40}, good_answer(m)));  // claims 64 bytes more
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(messages_starting('R').size(), 1u);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

// Bytes a sender goes on streaming after a request that it did not answer
// (noise took the answer's frame start, or the request).
Bytes stale_stream(std::size_t count) {
    // Parentheses matter here: braces would make a list of two bytes instead of `count` copies of
    // 'x'.
    return Bytes(count, 'x');
}

TEST_F(RestartAnswerTest, AStreamingSenderThatLostTheAnswerIsAskedAgainSoon) {
    damage_then([this](ScriptedSender& s, const ReceivedMessage& m, int n) {
        s.send(n == 0 ? stale_stream(3000) : good_answer(m));
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    const auto requests = messages_starting('R');
    ASSERT_EQ(requests.size(), 2u);
    // The second request comes well before the timed one at five seconds, but not instantly: the
    // receiver first lets some of the old stream pass, since an answer may still be behind it.
    EXPECT_GE(requests[1].at_ns - requests[0].at_ns, SECOND_NS / 10);
    EXPECT_LT(requests[1].at_ns - requests[0].at_ns, SECOND_NS / 2);
    EXPECT_EQ(link::link_block.retry_count, 2);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

// The early send comes once per wait and leaves the five timed ones.
TEST_F(RestartAnswerTest, AStreamingSenderThatNeverAnswersStillGetsEveryTimedSend) {
    damage_then([](ScriptedSender& s, const ReceivedMessage&, int) { s.send(stale_stream(3000)); });
    run();
    const auto requests = messages_starting('R');
    // Six is the first send, the early one, and four timed ones. The early send restarts the
    // clock, so the times 5, 15, 30 and 50 and the end at 75 seconds are measured from it and not
    // from the first.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_LT(requests[1].at_ns - requests[0].at_ns, SECOND_NS / 2);
    const int64_t early = requests[1].at_ns;
    const int expected_s[] = {5, 15, 30, 50};
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(requests[i + 2].at_ns - early, expected_s[i] * SECOND_NS) << i;
        EXPECT_LT(requests[i + 2].at_ns - early, (expected_s[i] + 1) * SECOND_NS) << i;
    }
    EXPECT_GE(machine->now_ns() - early, 75 * SECOND_NS);
    EXPECT_EQ(link::link_block.retry_count, 6);
    EXPECT_EQ(result, display::RECEIVE_NO_SYNC);
}

// On a deep line every answer comes behind much of the old stream: once one
// has, later waits allow for that depth instead of asking twice each time.
TEST_F(RestartAnswerTest, ADeepLineIsAskedEarlyOnlyUntilItsDepthIsKnown) {
    damage_then([this](ScriptedSender& s, const ReceivedMessage& m, int n) {
        // The first two answers are followed by another damaged block, so that an accepted answer
        // leads straight into a second wait. No new data is confirmed, so the offset stays at 512.
        const Bytes answer =
            n < 2 ? then_damaged(answer_only(m, 1, 512), file_contents(128, 'z')) : good_answer(m);
        // Request 0 and the early request 1 belong to the first wait. The damage behind the answer
        // to request 1 opens the second wait with request 2, which gets the good answer. A second
        // early send would make four requests.
        s.send(joined(stale_stream(3000), answer));
    });
    run();
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    // The first wait asks early and learns the depth; the second does not.
    EXPECT_EQ(messages_starting('R').size(), 3u);
    EXPECT_EQ(read_file(destination + "A.TXT"), file.contents);
}

class CancelTest : public StreamTest {
protected:
    // The file must be long enough to be still on the line after one second, when Esc is pushed; a
    // short one would be complete by then and leave nothing to cancel.
    const SentFile file{"A.TXT", file_contents(40000), "", false};

    // Streams the file; answers a cancel request as the sender does: the R
    // answer, then its own cancel message.
    void stream_and_answer_cancel(bool send_cancel_item) {
        peer->on_message([this, send_cancel_item](ScriptedSender& s, const ReceivedMessage& m) {
            if (m.starts_with('V')) {
                SenderScript script = begin_batch(m, {file});
                script.data(file.contents);
                close_file(script, file.contents.size(), 512, {"E"});
                s.send(script.bytes());
            } else if (m.starts_with('X')) {
                SenderScript script(128);
                // The second item of the cancel request names the restart point. Cutting off "R1,"
                // turns "R1,2048" into "o2048"; this relies on the file number having one digit.
                script.answer({m.answer_item(), "T2", "B128", "f1", "o" + m.items[1].substr(3)});
                // Without this message the receiver has its answer but not the sender's cancel,
                // and goes on waiting. EscapeTwiceEndsAtOnce needs that wait for its second key.
                if (send_cancel_item) script.message('C', {link::identification_item(), "X"});
                s.send(script.bytes());
            }
        });
        push_key_at(SECOND_NS, KEY_ESC);
    }
};

TEST_F(CancelTest, EscapeOnceCancelsWithTheSender) {
    stream_and_answer_cancel(true);
    run();
    const auto cancels = messages_starting('X');
    ASSERT_EQ(cancels.size(), 1u);
    ASSERT_EQ(cancels[0].items.size(), 2u);
    EXPECT_EQ(cancels[0].items[1].substr(0, 3), "R1,");
    const auto finals = messages_starting('E');
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].items, Items{"E2"});
    // A cancel agreed with the sender counts as an orderly end, so the result is RECEIVE_COMPLETE.
    // That the user cancelled shows only in the closing message, the exit status and the log.
    EXPECT_EQ(result, display::RECEIVE_COMPLETE);
    EXPECT_EQ(closing_message(), "User cancelled transfer");
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    EXPECT_EQ(files_under_temp(), Items{});
    EXPECT_NE(log_text().find("Transfer cancelled: by user"), std::string::npos) << log_text();
}

TEST_F(CancelTest, EscapeTwiceEndsAtOnce) {
    stream_and_answer_cancel(false);
    // `pushed` counts the keys sent so far, so each is pushed once and in order.
    peer->on_step([this, pushed = 0](ScriptedSender& s) mutable {
        if (pushed == 0 && s.now_ns() >= SECOND_NS) {
            console->push_key(KEY_ESC);
            pushed = 1;
        }
        // The second Esc waits until the cancel request has been the newest message for a second,
        // so it falls in the wait for the sender's cancel. empty() is tested first because back()
        // needs at least one message.
        if (pushed == 1 && !s.messages().empty() && s.messages().back().starts_with('X') &&
            s.now_ns() >= s.messages().back().at_ns + SECOND_NS) {
            console->push_key(KEY_ESC);
            pushed = 2;
        }
    });
    run();
    EXPECT_EQ(messages_starting('X').size(), 1u);
    // The second Esc drops the exchange with the sender: no second cancel request and no final E
    // message go out, and the result is a user abort instead of a completed receive.
    EXPECT_TRUE(messages_starting('E').empty());
    EXPECT_EQ(result, display::RECEIVE_USER_ABORT);
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    EXPECT_EQ(files_under_temp(), Items{});
}

}  // namespace
}  // namespace receive_test
