// How a transfer ends: cancels from either side, the final wait, files that
// cannot be opened, the compression decision, and the log lines of each.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "display/send_status.h"
#include "link/protocol_items.h"
#include "platform/console/console_state.h"
#include "platform/console/keyboard.h"
#include "send/sender_fixture.h"
#include "serial/receive_ring.h"
#include "settings/settings.h"
#include "shell/port_setup.h"
#include "support/wire_peer.h"

namespace tarnwick::send {
namespace {

using TransferEnd = SenderFixture;

using platform::console::KEY_ESC;

// Runs act once, when the n-th block has been decoded. The count lives in the returned closure and
// advances on blocks only, because the kind is tested first; it runs on past n, so act does not
// fire again.
ScriptedReceiver::Reaction after_blocks(int n, std::function<void(ScriptedReceiver&)> act) {
    return [n, act, count = 0](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (e.kind == WireEvent::Kind::Block && ++count == n) act(p);
    };
}

// The last 'C' message, or null when there is none. messages returns a copy, so a static vector
// keeps it alive; the pointer holds only until the next call on the same thread.
const WireEvent* last_control(const ScriptedReceiver& peer) {
    static thread_local std::vector<WireEvent> controls;
    controls = peer.messages('C');
    return controls.empty() ? nullptr : &controls.back();
}

TEST_F(TransferEnd, ReceiverCancelEndsWith1AfterTheSendersCancelMessage) {
    open_port();
    const std::string a = make_file("a.bin", 5000, 1);
    const std::string b = make_file("b.bin", 500, 2);
    // A proposal of 50 is lifted to blocks of 128 bytes, so the 5000 bytes need 40 blocks and a
    // cancel after the second falls well inside the file.
    peer.send_start_request(false, 2, 50);
    // The 5 is the number of copies, not a delay; all five carry the same sequence number.
    peer.on_event(after_blocks(2, [](ScriptedReceiver& p) { p.send({"X", "R1,128"}, 5); }));
    EXPECT_EQ(send({a, b}), 1);
    // One answer to the start request and one to the cancel: the four further copies are not
    // answered.
    EXPECT_EQ(peer.messages('R').size(), 2u);
    const WireEvent* cancel = last_control(peer);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->items, (std::vector<std::string>{link::identification_item(), "X"}));
    // The scripted receiver still gives its final answer to the sender's cancel message, and that
    // answer is the last event.
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_ACKNOWLEDGMENT);
    EXPECT_NE(log_text().find("a.bin \n  Transfer cancelled: by remote system"), std::string::npos)
        << log_text();
    // The cancel ends the whole transfer, so the second file is not reached and leaves no log
    // line.
    EXPECT_EQ(log_text().find("b.bin"), std::string::npos);
}

TEST_F(TransferEnd, UserCancelSendsTheCancelMessageAndEndsWith2OnTheAnswer) {
    open_port();
    const std::string a = make_file("a.bin", 5000, 1);
    peer.send_start_request(false, 2, 50);
    // The key is pressed from inside the transfer, when the first block has been taken apart,
    // since send does not return until the end.
    peer.on_event(after_blocks(1, [this](ScriptedReceiver&) { console.push_key(KEY_ESC); }));
    EXPECT_EQ(send({a}), 2);
    const WireEvent* cancel = last_control(peer);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(has_item(*cancel, "X"));
    // The data stops short of the file's size, so the cancel did not wait for the end of the file.
    EXPECT_LT(peer.file_data(1).size(), 5000u);
    EXPECT_NE(log_text().find("a.bin \n  Transfer cancelled: by user"), std::string::npos)
        << log_text();
    EXPECT_EQ(settings::program_settings.exit_status, 1);
}

TEST_F(TransferEnd, ASecondEscEndsWith2AtOnce) {
    open_port();
    const std::string a = make_file("a.bin", 5000, 1);
    peer.send_start_request(false, 2, 50);
    // With no final answer to the cancel message, only the second Esc can end the wait quickly.
    peer.set_answer_final(false);
    int64_t cancel_ns = 0;
    peer.on_event(after_blocks(1, [this](ScriptedReceiver&) { console.push_key(KEY_ESC); }));
    // The second Esc is pressed when the cancel message has been decoded, so it falls into the
    // wait for the answer and can't be taken for the first.
    peer.on_event([this, &cancel_ns](ScriptedReceiver& p, const WireEvent& e) {
        if (e.kind == WireEvent::Kind::Message && has_item(e, "X")) {
            cancel_ns = p.now_ns();
            console.push_key(KEY_ESC);
        }
    });
    EXPECT_EQ(send({a}), 2);
    // The time stays 0 if no cancel message was seen, and the check below would then measure from
    // the wrong moment.
    ASSERT_GT(cancel_ns, 0);
    EXPECT_LT(machine.now_ns() - cancel_ns, 100000000);  // well within a tenth
}

TEST_F(TransferEnd, TheFinalWaitSendsTheEndAgainOnATimeoutFlag) {
    open_port();
    const std::string a = make_file("a.bin", 300, 1);
    peer.send_start_request(false, 2, 720);
    peer.set_answer_final(false);
    peer.on_event([ends = 0](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (e.kind != WireEvent::Kind::Message || !has_item(e, "E")) return;
        // The first end message is met, 3 seconds later, by five copies of a time-out flag; f1,300
        // names file 1 and its full 300 bytes.
        if (++ends == 1) p.send({"t", "f1,300"}, 5, 3000);
        // Only the repeated end gets the final answer, so the transfer can't succeed without
        // sending it again.
        if (ends == 2) p.send({"E2"}, 5);
    });
    EXPECT_EQ(send({a}), 0);
    std::vector<WireEvent> ends;
    for (const auto& m : peer.messages('C'))
        if (has_item(m, "E")) ends.push_back(m);
    // Five copies of the flag lead to one repetition, not five.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].items, ends[0].items);
    // The items are the same, but the repetition is a new message with the next sequence number,
    // which wraps from 255 to 0.
    EXPECT_EQ(ends[1].sequence, (ends[0].sequence + 1) % 256);
    EXPECT_NE(log_text().find("a.bin : Completed"), std::string::npos) << log_text();
}

// A final answer that arrives before this side's end or cancel message went
// out (a stray or forged message) is illegal; the log and the exit status
// never show a cancelled file under success.
struct EarlyFinalCase {
    const char* label;
    // Chooses the moment of the stray answer: in place of the start request, or after two blocks
    // of the file.
    bool before_start_request;
    const char* logged;  // the log's line for a.bin, or "" for none
};

class EarlyFinalAnswer : public SenderFixture,
                         public ::testing::WithParamInterface<EarlyFinalCase> {};

TEST_P(EarlyFinalAnswer, IsAnIllegalMessage) {
    const EarlyFinalCase& c = GetParam();
    open_port();
    const std::string a = make_file("a.bin", 5000, 1);
    if (c.before_start_request) {
        peer.send({"E1"}, 5, 100);
    } else {
        // Blocks of 128 bytes leave 38 of the file's 40 still to come when the answer arrives
        // after the second.
        peer.send_start_request(false, 2, 128);
        peer.on_event(after_blocks(2, [](ScriptedReceiver& p) { p.send({"E2"}, 5); }));
    }
    EXPECT_EQ(send({a}), display::TRANSFER_MESSAGE_FORMAT);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_ILLEGAL_MESSAGE);
    EXPECT_EQ(settings::program_settings.exit_status, 1);
    // An empty string means that no particular line is expected; the check for ": Completed" below
    // holds in both cases.
    if (*c.logged != '\0') {
        EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
    }
    EXPECT_EQ(log_text().find(": Completed"), std::string::npos) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyFinalAnswer,
                         ::testing::Values(EarlyFinalCase{"BeforeTheStartRequest", true, ""},
                                           EarlyFinalCase{
                                               "InTheMiddleOfAFile", false,
                                               "a.bin \n  Transfer cancelled: file error"}),
                         [](const auto& tp) { return std::string(tp.param.label); });

// An Esc or a signal (one Esc for the keyboard) after the end message went
// out comes too late to cancel anything when the final answer confirms every
// file; one that names a file short of the last still ends as cancelled.
struct LateCancelCase {
    const char* name;
    bool signal;             // else the Esc key
    const char* final_item;  // the receiver's final answer
    int16_t result;
    int exit_status;
    const char* logged;
};

class LateCancel : public SenderFixture, public ::testing::WithParamInterface<LateCancelCase> {};

TEST_P(LateCancel, AfterTheEndMessage) {
    const LateCancelCase& c = GetParam();
    open_port();
    const std::string a = make_file("a.bin", 300, 1);
    peer.send_start_request(false, 2, 720);
    peer.set_answer_final(false);
    peer.on_event([this, &c](ScriptedReceiver& p, const WireEvent& e) {
        if (e.kind != WireEvent::Kind::Message || !has_item(e, "E")) return;
        if (c.signal) {
            platform::console::console_state.signal_count = 1;
        } else {
            console.push_key(KEY_ESC);
        }
        p.send({c.final_item}, 5, 50);
    });
    EXPECT_EQ(send({a}), c.result);
    EXPECT_EQ(settings::program_settings.exit_status, c.exit_status);
    EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateCancel,
    ::testing::Values(
        LateCancelCase{"Esc", false, "E2", display::TRANSFER_OK, 0, "a.bin : Completed"},
        LateCancelCase{"Signal", true, "E2", display::TRANSFER_OK, 0, "a.bin : Completed"},
        LateCancelCase{"EscAndAnAnswerShortOfTheFile", false, "E1",
                       display::TRANSFER_USER_CANCELLED, 1,
                       "a.bin \n  Transfer cancelled: sent, not confirmed by the "
                       "receiver"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// No final answer: the wait gives up after 600 tenths, and the file that went
// out whole but that no acknowledgement covered is logged as such.
TEST_F(TransferEnd, TheFinalWaitGivesUpAfter600Tenths) {
    open_port();
    const std::string a = make_file("a.bin", 300, 1);
    peer.send_start_request(false, 2, 720);
    peer.set_answer_final(false);
    int64_t end_sent_ns = 0;
    peer.on_event([&end_sent_ns](ScriptedReceiver& p, const WireEvent& e) {
        if (e.kind == WireEvent::Kind::Message && has_item(e, "E")) end_sent_ns = p.now_ns();
    });
    EXPECT_EQ(send({a}), 5);
    const int64_t waited_tenths = (machine.now_ns() - end_sent_ns) / 100000000;
    EXPECT_GE(waited_tenths, 598);
    EXPECT_LE(waited_tenths, 610);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_NO_RESPONSE);
    EXPECT_NE(log_text().find("a.bin \n  Transfer cancelled: sent, not confirmed by the receiver"),
              std::string::npos)
        << log_text();
}

// A transfer that fails in file 4, after reports confirmed files 1 and 2
// (without a restart) or file 1 (with a restart into file 2 that makes files
// 2, 3 and 4 go out again). The log tells files the receiver confirmed
// (Completed) from those that left whole without a confirmation, and from
// those cut short (their data, or the items closing them, still queued),
// which take the reason the screen shows.
struct FailedBatchCase {
    const char* name;
    bool restart_into_file_2;
    bool drop_carrier;  // else the receiver falls silent
    int16_t result;
    const char* logged[3];  // the reasons for files 2, 3 and 4; "" for Completed
};

class FailedBatchLog : public SenderFixture,
                       public ::testing::WithParamInterface<FailedBatchCase> {};

TEST_P(FailedBatchLog, TellsDeliveredFromLost) {
    const FailedBatchCase& c = GetParam();
    open_port(1200);
    const std::vector<std::string> paths = {make_file("a.bin", 300, 1), make_file("b.bin", 300, 2),
                                            make_file("c.bin", 3000, 3),
                                            make_file("d.bin", 8000, 4)};
    // D10: the silence limit is 300 tenths, well inside file 4 at this speed,
    // and longer than file 3 takes.
    peer.send({link::identification_item(), "T2", "B128", "D10", "R0,0"}, 1, 100);
    // The driver learns of the carrier from a modem-status change: it is
    // dropped, raised and dropped again, one block apart.
    auto set_carrier = [this](bool up) { machine.line(1).set_inputs({true, true, up, false}); };
    peer.on_event([&c, set_carrier, restarted = false, armed = false, changes = 0](
                      ScriptedReceiver& p, const WireEvent& e) mutable {
        if (e.kind == WireEvent::Kind::Message && e.type == 'C' && !item_with(e, 'F').empty()) {
            const int started = std::atoi(item_with(e, 'F').c_str() + 1);
            const bool first_file_4 = started == 4 && !restarted && !armed;
            // A report at a file start, up to the file before the one just ended.
            if (started > 2 && !(first_file_4 && c.restart_into_file_2))
                p.send({"f" + std::to_string(started - 1) + ",0"});
            if (first_file_4 && c.restart_into_file_2) {
                restarted = true;
                p.send({"R2,0"});
            } else if (first_file_4) {
                armed = true;
            }
        }
        if (e.kind == WireEvent::Kind::Message && e.type == 'R' && restarted) armed = true;
        if (e.kind == WireEvent::Kind::Block && armed && c.drop_carrier && changes < 3)
            set_carrier(++changes == 2);
    });
    EXPECT_EQ(send(paths), c.result);
    const std::string log = log_text();
    EXPECT_NE(log.find("a.bin : Completed\n"), std::string::npos) << log;
    const char* names[] = {"b.bin", "c.bin", "d.bin"};
    for (int i = 0; i < 3; ++i) {
        const std::string line =
            *c.logged[i] == '\0'
                ? std::string(names[i]) + " : Completed\n"
                : std::string(names[i]) + " \n  Transfer cancelled: " + c.logged[i] + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
}

constexpr const char* NOT_CONFIRMED = "sent, not confirmed by the receiver";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBatchLog,
    ::testing::Values(FailedBatchCase{"CarrierLost",
                                      false,
                                      true,
                                      display::TRANSFER_CARRIER_LOST,
                                      {"", NOT_CONFIRMED, "Carrier lost"}},
                      FailedBatchCase{"ReceiverSilent",
                                      false,
                                      false,
                                      display::TRANSFER_NO_RESPONSE,
                                      {"", NOT_CONFIRMED, "remote stopped sending"}},
                      FailedBatchCase{"CarrierLostAfterARestart",
                                      true,
                                      true,
                                      display::TRANSFER_CARRIER_LOST,
                                      {NOT_CONFIRMED, "Carrier lost", "Carrier lost"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The receiver's final answer comes as five copies back to back, each byte
// followed by BS as a real receiver erases them. The settle after the send
// takes every copy off the line, so that none reaches the program that takes
// the line over: soon after the fifth, or, when a copy is lost, half a second
// after the last; copies that come late are waited for either way.
struct FinalCopiesCase {
    const char* name;
    bool first_damaged;
    int64_t rest_late_ms;                // the copies after the first arrive this much later
    int64_t quiet_min_ms, quiet_max_ms;  // from the last byte to the end of the settle
};

class FinalCopies : public SenderFixture, public ::testing::WithParamInterface<FinalCopiesCase> {};

TEST_P(FinalCopies, AreAllTakenBeforeThePortIsReleased) {
    const FinalCopiesCase& c = GetParam();
    open_port();
    const std::string a = make_file("a.bin", 300, 1);
    peer.send_start_request(false, 2, 720);
    peer.set_answer_final(false);
    constexpr int64_t MS = 1'000'000, CHAR_NS = 86'806;  // one character at 115200
    const auto one = wire_peer::printable_message('c', {"E2"}, 50, true, 1);
    const std::size_t copy_bytes = one.size() - 2;  // without the trailing blank and BS
    int64_t last_byte_ns = 0;
    peer.on_event([&](ScriptedReceiver& p, const WireEvent& e) {
        if (e.kind != WireEvent::Kind::Message || !has_item(e, "E")) return;
        auto copies = wire_peer::printable_message('c', {"E2"}, 50, true, 5);
        if (c.first_damaged) copies[copy_bytes - 2] ^= 0x01;  // the second check character
        const std::vector<uint8_t> first(copies.begin(), copies.begin() + copy_bytes);
        const std::vector<uint8_t> rest(copies.begin() + copy_bytes, copies.end());
        p.send_bytes(first);
        p.send_bytes(rest, c.rest_late_ms);
        last_byte_ns =
            p.now_ns() + c.rest_late_ms * MS +
            static_cast<int64_t>(rest.size() + (c.rest_late_ms ? 0 : first.size())) * CHAR_NS;
    });
    EXPECT_EQ(send({a}), 0);
    ASSERT_GT(last_byte_ns, 0);
    shell::settle_after_send();
    const int64_t quiet_ms = (machine.now_ns() - last_byte_ns) / MS;
    EXPECT_EQ(machine.line(1).pending(), 0u);
    EXPECT_TRUE(serial::ring_empty(serial::receive_ring));
    EXPECT_GE(quiet_ms, c.quiet_min_ms);
    EXPECT_LT(quiet_ms, c.quiet_max_ms);
    EXPECT_EQ(settings::program_settings.exit_status, 0);
    EXPECT_NE(log_text().find("a.bin : Completed"), std::string::npos) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Cases, FinalCopies,
                         ::testing::Values(FinalCopiesCase{"BackToBack", false, 0, 50, 120},
                                           FinalCopiesCase{"FourArriveLate", false, 300, 50, 120},
                                           FinalCopiesCase{"FirstDamaged", true, 0, 500, 620},
                                           FinalCopiesCase{"FirstDamagedRestLate", true, 300, 500,
                                                           620}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Of two files one search found, the second disappears before it is opened:
// it is announced with the size the search saw, without time stamp or data,
// and abandoned in the next message.
TEST_F(TransferEnd, AFileThatCannotBeOpenedIsAnnouncedAndAbandoned) {
    open_port();
    const std::string a = make_file("a.bin", 1000, 1);
    make_file("b1.bin", 2000, 2);
    make_file("b2.bin", 2000, 3);
    const std::string c = make_file("c.bin", 500, 4);
    std::string vanished;
    peer.send_start_request(false, 2, 720);
    peer.on_event([this, &vanished](ScriptedReceiver&, const WireEvent& e) {
        const std::string f = item_with(e, 'F');
        if (e.kind != WireEvent::Kind::Message || f.rfind("F2,", 0) != 0) return;
        vanished = f == "F2,b1.bin" ? "b2.bin" : "b1.bin";
        std::filesystem::remove(dir.path() + "/" + vanished);
    });
    EXPECT_EQ(send({a, dir.path() + "/b?.bin", c}), 0);
    ASSERT_FALSE(vanished.empty());
    const auto controls = peer.messages('C');
    ASSERT_EQ(controls.size(), 5u);
    const auto& announced = controls[2].items;
    ASSERT_GE(announced.size(), 2u);
    EXPECT_EQ(announced[announced.size() - 2], "F3," + vanished);
    EXPECT_EQ(announced.back(), "s2000");
    EXPECT_EQ(controls[3].items.at(0), "A");
    EXPECT_EQ(controls[3].items.at(1), "F4,c.bin");
    EXPECT_TRUE(peer.file_data(3).empty());
    EXPECT_NE(log_text().find(vanished + " \n  Transfer cancelled: file not found"),
              std::string::npos)
        << log_text();
    EXPECT_NE(log_text().find("c.bin : Completed"), std::string::npos) << log_text();
    EXPECT_EQ(settings::program_settings.exit_status, 1);  // a file is logged not completed
}

enum class Contents { Text, Noise, TextThenNoise };

struct CompressionCase {
    const char* name;
    const char* file_name;
    std::size_t size;
    // Whether the sender is expected to compress the file.
    bool compressed;
    Contents contents = Contents::Text;
};

// What the file holds; its first 4 KiB decide.
std::vector<uint8_t> file_contents(const CompressionCase& c) {
    switch (c.contents) {
        case Contents::Text:
            return text_bytes(c.size);
        case Contents::Noise:
            return noise_bytes(c.size, 4);
        case Contents::TextThenNoise: {
            auto bytes = text_bytes(4096);
            // The size must be at least 4096, or this subtraction would wrap round; 9000 leaves
            // 4904 bytes of noise.
            const auto noise = noise_bytes(c.size - bytes.size(), 4);
            bytes.insert(bytes.end(), noise.begin(), noise.end());
            return bytes;
        }
    }
    return {};
}

class CompressionDecision : public SenderFixture,
                            public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(CompressionDecision, ArchivesSmallFilesAndNoiseGoUncompressed) {
    const CompressionCase& c = GetParam();
    open_port();
    const auto contents = file_contents(c);
    const std::string path = make_file(c.file_name, contents);
    peer.send_start_request(true, 2, 720);
    EXPECT_EQ(send({path}), 0);
    const auto first = peer.messages('C').at(0);
    // A compressed file has "C" as the last item of its header; comparing the two truth values
    // checks both directions.
    EXPECT_EQ(first.items.back() == "C", c.compressed);
    const auto data = peer.file_data(1);
    if (c.compressed) {
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data[0], 0x00);  // the clear code opens a compressed stream
        // Only pure text is sure to shrink. In the mixed case noise makes up more than half of the
        // file, so its size is not checked.
        if (c.contents == Contents::Text) {
            EXPECT_LT(data.size(), contents.size());
        }
    } else {
        EXPECT_EQ(data, contents);
    }
}

// The .zip extension counts in any case of letters but only as a whole, so .ZIPX is compressed.
// The size must exceed 4000: 4000 goes plain, 4001 compressed. Noise goes plain, yet text followed
// by noise is compressed, because only the beginning is tried.
INSTANTIATE_TEST_SUITE_P(Cases, CompressionDecision,
                         ::testing::Values(CompressionCase{"Zip", "a.zip", 5000, false},
                                           CompressionCase{"MixedCaseZip", "a.Zip", 5000, false},
                                           CompressionCase{"Zipx", "a.ZIPX", 5000, true},
                                           CompressionCase{"Exactly4000", "a.txt", 4000, false},
                                           CompressionCase{"Size4001", "a.txt", 4001, true},
                                           CompressionCase{"Noise", "a.txt", 9000, false,
                                                           Contents::Noise},
                                           CompressionCase{"TextThenNoise", "a.txt", 9000, true,
                                                           Contents::TextThenNoise}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(TransferEnd, NoCompressionWithoutTheReceiversOffer) {
    open_port();
    // 8000 bytes of text in a .txt file pass the tests of name, size and content, so the missing
    // offer alone keeps the file uncompressed.
    const auto contents = text_bytes(8000);
    const std::string path = make_file("a.txt", contents);
    peer.send_start_request(false, 2, 720);
    EXPECT_EQ(send({path}), 0);
    EXPECT_NE(peer.messages('C').at(0).items.back(), "C");
    EXPECT_EQ(peer.file_data(1), contents);
}

// The 16-bit sum misses errors a CRC catches: a batch checked by sums says
// so once on the status line and once per file in the log.
TEST_F(TransferEnd, SumChecksAreSaid) {
    open_port();
    settings::program_settings.check_type = settings::CHECK_CHECKSUM;
    settings::program_settings.display = 0;
    const std::string a = make_file("a.bin", 300, 1);
    const std::string b = make_file("b.bin", 700, 2);
    peer.send_start_request(false, 1, 720);
    ::testing::internal::CaptureStdout();
    const int16_t result = send({a, b});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    const std::string said = "  Checked by 16-bit sums\n";
    EXPECT_EQ(log_text(),
              "Sent " + a + " : Completed\n" + said + "Sent " + b + " : Completed\n" + said);
    const std::string notice = "\nChecked by 16-bit sums\n";
    const std::size_t at = printed.find(notice);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find("sums", at + notice.size()), std::string::npos) << printed;
}

}  // namespace
}  // namespace tarnwick::send
