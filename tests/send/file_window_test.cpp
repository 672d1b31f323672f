// The window of files in flight: a full table sends the inquiry and stays
// silent until a report lets an entry go; refusals of the current and of an
// earlier file; marks made while the sender waits for room; a restart
// answered in that wait.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos/dos.h"
#include "send/sender.h"
#include "send/sender_fixture.h"
#include "send/sender_state.h"

namespace tarnwick::send {
namespace {

using FileWindow = SenderFixture;

constexpr int64_t REPORT_DELAY_MS = 2000;

std::vector<std::string> make_files(const TempDir& dir, int count,
                                    std::vector<std::vector<uint8_t>>* contents) {
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i) {
        auto bytes = noise_bytes(100 + static_cast<std::size_t>(i), static_cast<uint8_t>(i));
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.bin", i);
        paths.push_back(dir.file(name, std::string(bytes.begin(), bytes.end())));
        if (contents) contents->push_back(bytes);
    }
    return paths;
}

std::size_t index_of_inquiry(const std::vector<WireEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == WireEvent::Kind::Message && has_item(events[i], "I")) return i;
    return events.size();
}

TEST_F(FileWindow, AFullTableSendsTheInquiryAndWaitsSilentlyForAReport) {
    open_port();
    std::vector<std::vector<uint8_t>> contents;
    const auto paths = make_files(dir, 35, &contents);
    peer.send_start_request(false, 2, 720);
    int64_t report_ns = 0;
    peer.on_event([&report_ns](ScriptedReceiver& p, const WireEvent& e) {
        if (report_ns == 0 && e.kind == WireEvent::Kind::Message && has_item(e, "I")) {
            report_ns = p.now_ns() + REPORT_DELAY_MS * 1000000;
            p.send({"f20,0"}, 1, REPORT_DELAY_MS);
        }
    });
    EXPECT_EQ(send(paths), 0);
    const auto& events = peer.events();
    const std::size_t inquiry = index_of_inquiry(events);
    std::size_t next = inquiry + 1;
    while (next < events.size() && events[next].kind != WireEvent::Kind::Message)
        ++next;
    ASSERT_LT(next, events.size());
    // The inquiry closes file 30's data; nothing is sent until the report.
    EXPECT_EQ(item_with(events[inquiry], 'P').substr(0, 5), "P130,");
    EXPECT_GE(peer.event_times()[next], report_ns);
    EXPECT_EQ(item_with(events[next], 'F'), "F31,f31.bin");
    for (int i = 1; i <= 35; ++i)
        EXPECT_EQ(peer.file_data(i), contents[i - 1]) << i;
    const std::string log = log_text();
    std::size_t completed = 0;
    for (std::size_t at = log.find(": Completed"); at != std::string::npos;
         at = log.find(": Completed", at + 1))
        ++completed;
    EXPECT_EQ(completed, 35u) << log;
}

// While the sender waits for room its index is one past the last entry (and
// past the table's end). A refusal of the file just ended and a progress
// report then mark entries inside the table only; the next file keeps its data.
TEST_F(FileWindow, MarksDuringTheWaitForRoomStayInsideTheTable) {
    open_port();
    std::vector<std::vector<uint8_t>> contents;
    const auto paths = make_files(dir, 31, &contents);
    peer.send_start_request(false, 2, 720);
    peer.on_event([sent = false](ScriptedReceiver& p, const WireEvent& e) mutable {
        if (!sent && e.kind == WireEvent::Kind::Message && has_item(e, "I")) {
            sent = true;
            p.send({"A30"}, 1, 500);
            p.send({"f31,0"}, 1, 1000);
        }
    });
    EXPECT_EQ(send(paths), 0);
    EXPECT_EQ(peer.file_data(31), contents[30]);
    const std::string log = log_text();
    EXPECT_NE(log.find("f30.bin \n  Transfer cancelled: by remote system"), std::string::npos)
        << log;
    EXPECT_NE(log.find("f31.bin : Completed"), std::string::npos) << log;
}

TEST_F(FileWindow, RefusingTheCurrentFileStopsItsDataAndAnEarlierOneIsMarked) {
    open_port();
    const auto big = noise_bytes(5000, 5);
    const std::string a = make_file("a.bin", noise_bytes(5000, 4));
    const std::string b = make_file("b.bin", big);
    const std::string c = make_file("c.bin", noise_bytes(300, 6));
    peer.send_start_request(false, 2, 50);
    bool in_b = false;
    peer.on_event(
        [&in_b, blocks = 0, refused = false](ScriptedReceiver& p, const WireEvent& e) mutable {
            if (e.kind == WireEvent::Kind::Message) {
                const std::string f = item_with(e, 'F');
                in_b = f == "F2,b.bin";
                if (f == "F3,c.bin") p.send({"A1"});
            }
            if (in_b && e.kind == WireEvent::Kind::Block && ++blocks == 2 && !refused) {
                refused = true;
                p.send({"A2"});
            }
        });
    EXPECT_EQ(send({a, b, c}), 0);
    const auto b_data = peer.file_data(2);
    EXPECT_LT(b_data.size(), big.size());
    EXPECT_EQ(b_data,
              std::vector<uint8_t>(big.begin(), big.begin() + static_cast<long>(b_data.size())));
    bool abandoned_before_c = false;
    for (const auto& m : peer.messages('C'))
        if (item_with(m, 'F') == "F3,c.bin") abandoned_before_c = has_item(m, "A");
    EXPECT_TRUE(abandoned_before_c);
    const std::string log = log_text();
    EXPECT_NE(log.find("a.bin \n  Transfer cancelled: by remote system"), std::string::npos) << log;
    EXPECT_NE(log.find("b.bin \n  Transfer cancelled: by remote system"), std::string::npos) << log;
    EXPECT_NE(log.find("c.bin : Completed"), std::string::npos) << log;
}

// A table of three places besides entry 0. The receiver answers the inquiry
// of one full table with a restart into the file just ended; the sender has
// taken the next file's name before it waits for room, and that name must
// survive the restart. Every other inquiry gets a report that lets the files
// before the last one go.
class RestartInTheWaitForRoom : public SenderFixture, public ::testing::WithParamInterface<int> {};

TEST_P(RestartInTheWaitForRoom, LosesNoFile) {
    const int restarted_inquiry = GetParam();
    platform::dos::set_free_memory(LINK_BLOCK_BYTES + SENDER_STATE_BYTES +
                                   2 * TRANSMIT_BUFFER_BYTES + 5 * FILE_TABLE_ENTRY_BYTES);
    open_port();
    std::vector<std::vector<uint8_t>> contents;
    const auto paths = make_files(dir, 8, &contents);
    peer.send_start_request(false, 2, 720);
    peer.on_event(
        [restarted_inquiry, inquiries = 0](ScriptedReceiver& p, const WireEvent& e) mutable {
            if (e.kind != WireEvent::Kind::Message || !has_item(e, "I")) return;
            const std::string last = std::to_string(p.last_file_number());
            if (++inquiries == restarted_inquiry) {
                p.send({"R" + last + ",0"}, 1, 200);
            } else {
                p.send({"f" + last + ",0"}, 1, 200);
            }
        });
    EXPECT_EQ(send(paths), 0);
    EXPECT_EQ(peer.messages('R').size(), 2u);
    for (int i = 1; i <= 8; ++i) {
        char start[24];
        std::snprintf(start, sizeof start, "F%d,f%02d.bin", i, i);
        bool announced = false;
        for (const auto& m : peer.messages('C'))
            announced = announced || item_with(m, 'F') == start;
        EXPECT_TRUE(announced) << start;
        EXPECT_EQ(peer.file_data(i, -1), contents[i - 1]) << i;
    }
    const std::string log = log_text();
    for (int i = 1; i <= 8; ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "f%02d.bin : Completed", i);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(FirstAndALaterFullTable, RestartInTheWaitForRoom, ::testing::Values(1, 2),
                         [](const auto& tp) {
                             return tp.param == 1 ? std::string("First") : std::string("Later");
                         });

}  // namespace
}  // namespace tarnwick::send
