// Restart requests: the answer's items, where the data resume, a fresh
// compressor, a restart into the start negotiation, the repeat limit, and a
// request for a file the table no longer holds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compress/decompressor.h"
#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "send/sender.h"
#include "send/sender_fixture.h"
#include "send/sender_state.h"

namespace tarnwick::send {
namespace {

using Restart = SenderFixture;

// Sends `items` once, the first time a message announcing file n arrives.
ScriptedReceiver::Reaction on_file_start(int n, std::vector<std::string> items) {
    return [n, items, sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        const std::string f = item_with(e, 'F');
        if (sent || e.kind != WireEvent::Kind::Message || f.empty() ||
            std::atoi(f.c_str() + 1) != n)
            return;
        sent = true;
        p.send(items);
    };
}

// The events after the last 'R' answer.
std::vector<WireEvent> after_last_answer(const std::vector<WireEvent>& events) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == WireEvent::Kind::Message && events[i].type == 'R') last = i;
    return {events.begin() + static_cast<long>(last) + 1, events.end()};
}

TEST_F(Restart, ToFile3At2048ResumesThereWith128ByteBlocks) {
    open_port();
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; ++i)
        paths.push_back(make_file("f" + std::to_string(i) + ".bin",
                                  noise_bytes(5000, static_cast<uint8_t>(i))));
    const auto third = noise_bytes(5000, 3);
    peer.send_start_request(false, 2, 720);
    peer.on_event(on_file_start(3, {"R3,2048"}));
    EXPECT_EQ(send(paths), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].sequence, 0);
    EXPECT_EQ(answers[1].items,
              (std::vector<std::string>{answers[1].items.at(0), "T2", "B128", "f3", "o2048"}));
    std::vector<uint8_t> resumed;
    int expected_sequence = 1;
    for (const auto& e : after_last_answer(peer.events())) {
        if (e.kind == WireEvent::Kind::Block) {
            EXPECT_EQ(e.data.size(), 128u);
            EXPECT_EQ(e.sequence, expected_sequence++);
            EXPECT_TRUE(e.check_ok);
        }
        if (e.kind != WireEvent::Kind::Message)
            resumed.insert(resumed.end(), e.data.begin(), e.data.end());
    }
    EXPECT_EQ(resumed, std::vector<uint8_t>(third.begin() + 2048, third.end()));
    EXPECT_EQ(link::link_block.retry_count, 1);
}

std::vector<uint8_t> inflated;

int collect(int byte) {
    inflated.push_back(static_cast<uint8_t>(byte));
    return byte;
}

std::vector<uint8_t> decompress(const std::vector<uint8_t>& bytes) {
    inflated.clear();
    link::SinkOperation slot = collect;
    EXPECT_EQ(compress::decompress_install(&slot), 1);
    for (uint8_t b : bytes)
        EXPECT_GE(slot(b), 0);
    compress::lzw_release();
    return inflated;
}

TEST_F(Restart, IntoACompressedFileStartsAFreshDictionaryAtTheOffset) {
    open_port();
    const auto contents = text_bytes(20000);
    const std::string path = make_file("big.txt", contents);
    peer.send_start_request(true, 2, 720);
    peer.on_event([count = 0](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (e.kind == WireEvent::Kind::Block && ++count == 2) p.send({"R1,5000"});
    });
    EXPECT_EQ(send({path}), 0);
    std::vector<uint8_t> stream;
    for (const auto& e : after_last_answer(peer.events()))
        if (e.kind != WireEvent::Kind::Message)
            stream.insert(stream.end(), e.data.begin(), e.data.end());
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x00);  // the clear code 256 in nine bits opens the stream
    EXPECT_EQ(stream[1] & 0x01, 0x01);
    EXPECT_LT(stream.size(), contents.size() - 5000);
    EXPECT_EQ(decompress(stream), std::vector<uint8_t>(contents.begin() + 5000, contents.end()));
}

struct JustStartedCase {
    const char* name;
    bool text;  // compressible, and the receiver takes compressed data
    int file;   // the file restarted, of two
    uint32_t offset;
};

class RestartAtFileStart : public SenderFixture,
                           public ::testing::WithParamInterface<JustStartedCase> {};

// A receiver that resumes a file it kept asks for it right after its start;
// what follows the answer is the file from that offset, compressed afresh
// when the file is compressed, and nothing at all when the offset is its end.
TEST_P(RestartAtFileStart, GoesOnFromTheOffset) {
    const JustStartedCase& c = GetParam();
    open_port();
    std::vector<std::vector<uint8_t>> contents;
    std::vector<std::string> paths;
    for (int i = 1; i <= 2; ++i) {
        contents.push_back(c.text ? text_bytes(20000)
                                  : noise_bytes(20000, static_cast<uint8_t>(i)));
        paths.push_back(
            make_file("f" + std::to_string(i) + (c.text ? ".txt" : ".bin"), contents.back()));
    }
    peer.send_start_request(c.text, 2, 720);
    peer.on_event(
        on_file_start(c.file, {"R" + std::to_string(c.file) + "," + std::to_string(c.offset)}));
    EXPECT_EQ(send(paths), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].items, (std::vector<std::string>{answers[1].items.at(0), "T2", "B128",
                                                          "f" + std::to_string(c.file),
                                                          "o" + std::to_string(c.offset)}));
    std::vector<uint8_t> stream;
    for (const auto& e : after_last_answer(peer.events())) {
        if (e.kind == WireEvent::Kind::Message && !item_with(e, 'F').empty()) break;
        if (e.kind != WireEvent::Kind::Message)
            stream.insert(stream.end(), e.data.begin(), e.data.end());
    }
    const auto& file = contents[static_cast<std::size_t>(c.file - 1)];
    const std::vector<uint8_t> rest(file.begin() + c.offset, file.end());
    if (c.text && !rest.empty()) {
        EXPECT_LT(stream.size(), rest.size());
        EXPECT_EQ(decompress(stream), rest);
    } else {
        EXPECT_EQ(stream, rest);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartAtFileStart,
                         ::testing::Values(JustStartedCase{"first_file", false, 1, 3000},
                                           JustStartedCase{"first_file_compressed", true, 1, 12000},
                                           JustStartedCase{"compressed_at_its_end", true, 1, 20000},
                                           JustStartedCase{"second_file_compressed", true, 2,
                                                           7001}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Text the coder takes, then noise on which the ratio watch gives up: a
// restart beyond that point gets the end code at once and the rest as it is.
TEST_F(Restart, IntoAFileWhoseCompressionWasAbandonedSendsTheRestUncompressed) {
    open_port();
    auto contents = text_bytes(6000);
    const auto noise = noise_bytes(30000, 5);
    contents.insert(contents.end(), noise.begin(), noise.end());
    const std::string path = make_file("mixed.dat", contents);
    peer.send_start_request(true, 2, 720);
    peer.on_event([count = 0](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (e.kind == WireEvent::Kind::Block && ++count == 30) p.send({"R1,25000"});
    });
    EXPECT_EQ(send({path}), 0);
    ASSERT_EQ(peer.messages('R').size(), 2u);
    std::vector<uint8_t> stream;
    for (const auto& e : after_last_answer(peer.events()))
        if (e.kind != WireEvent::Kind::Message)
            stream.insert(stream.end(), e.data.begin(), e.data.end());
    const std::vector<uint8_t> rest(contents.begin() + 25000, contents.end());
    ASSERT_EQ(stream.size(), rest.size() + 2);
    EXPECT_EQ(stream[0], 0x01);  // the end code 257 in nine bits
    EXPECT_EQ(stream[1], 0x01);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), stream.begin() + 2));
    EXPECT_EQ(decompress(stream), rest);
}

TEST_F(Restart, ToFile0AfterFile1WasAnnouncedRepeatsTheFirstMessage) {
    open_port();
    const auto contents = noise_bytes(3000, 9);
    const std::string path = make_file("one.bin", contents);
    peer.send_start_request(false, 2, 720);
    peer.on_event(on_file_start(1, {"R0,0"}));
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].items.size(), 2u);
    const auto controls = peer.messages('C');
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls[1].items, controls[0].items);
    EXPECT_EQ(peer.file_data(1, -1), contents);
}

struct RepeatCase {
    const char* name;
    int requests;
    int16_t result;
};

class RepeatedRestart : public SenderFixture, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedRestart, The26thIdenticalRequestEndsTheTransfer) {
    const RepeatCase& c = GetParam();
    open_port();
    const std::string path = make_file("one.bin", 3000);
    peer.send_start_request(false, 2, 720);
    // The first request when file 1 is announced, each further one on the
    // answer to the one before.
    peer.on_event([&c, count = 0](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (e.kind != WireEvent::Kind::Message || count >= c.requests) return;
        const bool announced = e.type == 'C' && item_with(e, 'F') == "F1,one.bin";
        if ((count == 0 && announced) || (count > 0 && e.type == 'R')) {
            ++count;
            p.send({"R1,0"});
        }
    });
    EXPECT_EQ(send({path}), c.result);
    if (c.result == 4) {
        EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_ERROR_LIMIT);
        EXPECT_NE(log_text().find("one.bin \n  Transfer cancelled: error limit exceeded"),
                  std::string::npos)
            << log_text();
    } else {
        EXPECT_NE(log_text().find("one.bin : Completed"), std::string::npos) << log_text();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RepeatedRestart,
                         ::testing::Values(RepeatCase{"TwentyFive", 25, 0},
                                           RepeatCase{"TwentySix", 26, 4}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A table of two places besides entry 0: file 1 leaves it during the wait for
// room for file 3, and a later restart for it names a file the table no longer
// has. The entry being sent takes the result 7; read literally, the search
// would leave the index before the table and file 4 would be logged as never
// acknowledged. File 3 went out whole, but no report confirmed it.
// A file of 0x01 bytes goes out as one long run of doubled 0x01. The request
// arrives a little later each time, so that the stream is stopped at every
// place in a pair: the answer must never join a lone 0x01 left on the line.
class RestartInRunOfOnes : public SenderFixture, public ::testing::WithParamInterface<int> {};

TEST_P(RestartInRunOfOnes, AnswerIsReadWhereverTheStreamIsStopped) {
    const std::vector<uint8_t> contents(300, 0x01);
    open_port();
    const std::string path = make_file("ones.bin", contents);
    peer.send_start_request(false, 2, 50);
    const int64_t delay_ns = GetParam() * 20000;  // one machine step; a character is 87 us
    peer.on_event([delay_ns, sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (sent || e.kind != WireEvent::Kind::Block) return;
        sent = true;
        p.send_after_ns({"R1,0"}, delay_ns);
    });
    EXPECT_EQ(send({path}), 0);
    const auto answers = peer.messages('R');
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].items,
              (std::vector<std::string>{answers[1].items.at(0), "T2", "B128", "f1", "o0"}));
    std::vector<uint8_t> resent;
    for (const auto& e : after_last_answer(peer.events()))
        if (e.kind == WireEvent::Kind::Block || e.kind == WireEvent::Kind::PartialBlock)
            resent.insert(resent.end(), e.data.begin(), e.data.end());
    EXPECT_EQ(resent, contents);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartInRunOfOnes, ::testing::Range(0, 10));

TEST_F(Restart, ForARetiredFileEndsWith7AndMarksTheCurrentEntry) {
    platform::dos::set_free_memory(LINK_BLOCK_BYTES + SENDER_STATE_BYTES +
                                   2 * TRANSMIT_BUFFER_BYTES + 4 * FILE_TABLE_ENTRY_BYTES);
    open_port();
    std::vector<std::string> paths;
    for (int i = 1; i <= 4; ++i)
        paths.push_back(make_file("f" + std::to_string(i) + ".bin", i == 4 ? 20000 : 200,
                                  static_cast<uint8_t>(i)));
    peer.send_start_request(false, 2, 720);
    peer.on_event([sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Message && has_item(e, "I")) {
            sent = true;
            p.send({"f3,0"});
        }
    });
    peer.on_event(
        [in_file_4 = false, sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
            if (e.kind == WireEvent::Kind::Message) in_file_4 = item_with(e, 'F') == "F4,f4.bin";
            if (in_file_4 && !sent && e.kind == WireEvent::Kind::Block) {
                sent = true;
                p.send({"R1,0"});
            }
        });
    EXPECT_EQ(send(paths), 7);
    EXPECT_EQ(display::sender_display.last_event, display::SEND_EVENT_ILLEGAL_MESSAGE);
    const std::string log = log_text();
    EXPECT_NE(log.find("f1.bin : Completed"), std::string::npos) << log;
    EXPECT_NE(log.find("f2.bin : Completed"), std::string::npos) << log;
    EXPECT_NE(log.find("f3.bin \n  Transfer cancelled: sent, not confirmed by the receiver"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("f4.bin \n  Transfer cancelled: file error"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwick::send
