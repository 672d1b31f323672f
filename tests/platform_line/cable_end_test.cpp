// The cable end against a test playing the cable on a socket pair: frames
// on the wire, modem lines both ways, pacing, and a cable that goes.
#include "platform/line/cable.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>

#include "line_test_util.h"

namespace platform::line {
namespace {

using cable::FrameType;
using testing::bytes_of;

struct SeenFrame {
    FrameType type;
    std::vector<std::byte> payload;
};

class CableEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = fds[1];
        end = std::make_unique<CableEnd>(UniqueFd(fds[0]), 1);
        set_nonblocking(fds[0]);
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    // Everything the end has written so far, as frames.
    std::vector<SeenFrame> frames_from_end() {
        std::vector<SeenFrame> seen;
        cable::FrameReader reader;
        for (;;) {
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) break;
            std::byte chunk[512];
            const ssize_t n = read(peer, chunk, sizeof chunk);
            if (n <= 0) break;
            reader.feed(std::span(chunk, static_cast<std::size_t>(n)));
        }
        while (auto frame = reader.next())
            seen.push_back({frame->type, {frame->payload.begin(), frame->payload.end()}});
        return seen;
    }
    void send_to_end(const std::vector<std::byte>& wire) {
        ASSERT_TRUE(testing::write_peer(peer, wire));
    }
    // Plays the far UART taking everything that has come: acknowledges it.
    void take_and_acknowledge() {
        std::byte chunk[512];
        const ssize_t n = recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) return;
        m_reader.feed(std::span(chunk, static_cast<std::size_t>(n)));
        std::vector<std::byte> acks;
        while (auto frame = m_reader.next())
            if (frame->type == FrameType::Data) cable::append_ack(acks, frame->payload.size());
        send_to_end(acks);
    }
    // Bytes the end has acknowledged since the last look.
    std::size_t acknowledged_by_end() {
        std::size_t count = 0;
        for (const auto& f : frames_from_end())
            if (f.type == FrameType::Ack) count += cable::ack_count(f.payload);
        return count;
    }
    cable::FrameReader m_reader;

    int peer = -1;
    std::unique_ptr<CableEnd> end;
    int64_t now_ns = 0;
};

TEST_F(CableEndTest, AnnouncesItsLinesAndFormatThenFramesData) {
    end->set_format({115200, 8, Parity::None, 1});
    end->set_outputs({true, false, false});
    end->set_outputs({true, false, false});  // unchanged: no frame
    const auto data = bytes_of("abc");
    EXPECT_EQ(testing::send_all(*end, data, now_ns), data.size());

    const auto seen = frames_from_end();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, FrameType::Modem);
    EXPECT_EQ(seen[1].type, FrameType::Format);
    EXPECT_EQ(seen[2].type, FrameType::Format);
    EXPECT_EQ(cable::decode_format(seen[2].payload)->speed_bps, 115200u);
    EXPECT_EQ(seen[3].type, FrameType::Modem);
    EXPECT_EQ(static_cast<uint8_t>(seen[3].payload.at(0)), cable::MODEM_DTR);
    std::vector<std::byte> carried;
    for (std::size_t i = 4; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].type, FrameType::Data);
        carried.insert(carried.end(), seen[i].payload.begin(), seen[i].payload.end());
    }
    EXPECT_EQ(carried, data);
}

TEST_F(CableEndTest, TakesDataAndModemInputsFromTheCable) {
    EXPECT_FALSE(end->inputs().dcd) << "no carrier before the cable says so";
    std::vector<std::byte> wire;
    cable::append_modem(wire, cable::MODEM_CTS | cable::MODEM_DSR | cable::MODEM_DCD);
    const auto data = bytes_of(std::string(300, 'x') + "\xFF");
    cable::append_data(wire, data);
    wire.push_back(std::byte{'Z'});  // an unknown frame is skipped by its length
    wire.push_back(std::byte{2});
    wire.push_back(std::byte{1});
    wire.push_back(std::byte{2});
    cable::append_modem(wire, cable::MODEM_DSR);
    send_to_end(wire);

    EXPECT_EQ(testing::receive_all(*end, data.size(), now_ns), data);
    for (int i = 0; i < 5; ++i)
        end->pump(now_ns += 1'000'000);
    EXPECT_EQ(end->inputs(), (ModemInputs{false, true, false, false}));
}

TEST_F(CableEndTest, PacesDataAtTheProgrammedSpeed) {
    end->set_format({9600, 8, Parity::None, 1});  // 960 characters a second
    const std::vector<std::byte> offer(1, std::byte{0x55});
    std::size_t taken = 0;
    for (int64_t t = 0; t <= 100'000'000; t += 50'000) {  // 0.1 s in 50 us steps
        end->pump(t);
        taken += end->send(offer);
        take_and_acknowledge();
    }
    EXPECT_GE(taken, 95u);
    EXPECT_LE(taken, 96u + static_cast<std::size_t>(end->catch_up_chars()));
}

// Unacknowledged bytes are bytes in flight: the end stops at the window and
// goes on as the far side takes them, and acknowledges what its UART took.
TEST_F(CableEndTest, KeepsNoMoreThanAWindowInFlight) {
    end->set_format({115200, 8, Parity::None, 1});
    const std::vector<std::byte> offer(1, std::byte{0x55});
    std::size_t taken = 0;
    for (int64_t t = 0; t <= 10'000'000; t += 10'000) {
        end->pump(t);
        taken += end->send(offer);
    }
    EXPECT_EQ(taken, cable::WINDOW_BYTES);
    std::vector<std::byte> wire;
    cable::append_ack(wire, 3);
    send_to_end(wire);
    std::size_t more = 0;
    for (int64_t t = 10'000'000; t <= 20'000'000; t += 10'000) {
        end->pump(t);
        more += end->send(offer);
    }
    EXPECT_EQ(more, 3u);

    frames_from_end();  // what came so far
    wire.clear();
    cable::append_data(wire, testing::bytes_of("xyz"));
    send_to_end(wire);
    int64_t now = 20'000'000;
    EXPECT_EQ(testing::receive_all(*end, 3, now).size(), 3u);
    end->pump(now + 1'000'000);  // a quiet line sends the rest of a batch
    EXPECT_EQ(acknowledged_by_end(), 3u);
}

// Looking at the socket is a read call: between the machine's waits the end
// looks at most once a quarter character, at once after a wait saw it
// readable; it acknowledges in batches, the rest when the line goes quiet.
TEST_F(CableEndTest, LooksAtItsSocketSparinglyAndAcknowledgesInBatches) {
    end->set_format({115200, 8, Parity::None, 1});  // 86.8 us a character
    const std::vector<std::byte> data(20, std::byte{0x41});
    auto arrive = [&](std::size_t count) {
        std::vector<std::byte> wire;
        cable::append_data(wire, std::span(data.data(), count));
        send_to_end(wire);
        pollfd entry{end->wait_fd(), POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 1000), 1);
    };
    auto take = [&](int64_t at) {
        end->pump(at);
        std::byte b{};
        std::size_t got = 0;
        while (end->receive({&b, 1}) == 1)
            ++got;
        return got;
    };
    arrive(1);
    EXPECT_EQ(take(1'000'000), 1u);  // the first look is never put off
    arrive(1);
    EXPECT_EQ(take(1'010'000), 0u);  // 10 us later: not yet looked at
    EXPECT_EQ(take(1'022'000), 1u);  // a quarter character later
    arrive(1);
    EXPECT_EQ(take(1'025'000), 0u);
    end->note_readable();
    EXPECT_EQ(take(1'026'000), 1u);  // the wait saw it: looked at once
    EXPECT_EQ(acknowledged_by_end(), 0u);
    arrive(20);
    EXPECT_EQ(take(1'080'000), 20u);
    EXPECT_EQ(acknowledged_by_end(), 23u - 23u % cable::ACK_BATCH_BYTES);
    end->pump(1'130'000);  // less than a character after the last
    EXPECT_EQ(acknowledged_by_end(), 0u);
    end->pump(1'180'000);
    EXPECT_EQ(acknowledged_by_end(), 23u % cable::ACK_BATCH_BYTES);
}

// A sender sleeping through its stream is woken by what the other side sends
// (a restart request, a line change, the cable going), not by the
// acknowledgements of its own data, which are taken in as they come.
TEST_F(CableEndTest, OnlyTheOtherSidesBytesAndLinesEndAStreamingSleep) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::byte>&)> wire;
        bool wakes;
    };
    const Case cases[] = {
        {"acknowledgements", [](auto& w) { cable::append_ack(w, 40), cable::append_ack(w, 2); },
         false},
        {"data", [](auto& w) { cable::append_data(w, testing::bytes_of("R")); }, true},
        {"new inputs", [](auto& w) { cable::append_modem(w, cable::MODEM_DCD); }, true},
        {"the same inputs", [](auto& w) { cable::append_modem(w, 0); }, false},
    };
    for (const Case& c : cases) {
        if (&c != cases) {  // a fresh end and cable for each case
            TearDown();
            SetUp();
        }
        end->set_format({115200, 8, Parity::None, 1});
        const std::vector<std::byte> offer(cable::WINDOW_BYTES, std::byte{0x55});
        std::size_t sent = 0;
        for (int64_t t = 0; t <= 20'000'000; t += 1'000'000) {
            end->pump(t);
            sent += end->send(offer);
        }
        ASSERT_EQ(sent, cable::WINDOW_BYTES) << c.what;
        std::vector<std::byte> wire;
        c.wire(wire);
        send_to_end(wire);
        pollfd entry{end->wait_fd(), POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 1000), 1) << c.what;
        EXPECT_EQ(end->readable_ends_sleep(), c.wakes) << c.what;
        if (!c.wakes) {
            // Taken in: the window has room again without another look.
            end->pump(21'000'000);
            EXPECT_EQ(end->send(offer), c.what[0] == 'a' ? 42u : 0u) << c.what;
        }
    }
    close(peer);
    peer = -1;
    EXPECT_TRUE(end->readable_ends_sleep());  // the cable went
}

TEST_F(CableEndTest, ACableThatGoesIsCarrierLoss) {
    std::vector<std::byte> wire;
    cable::append_modem(wire, cable::MODEM_CTS | cable::MODEM_DSR | cable::MODEM_DCD);
    send_to_end(wire);
    testing::receive_all(*end, 0, now_ns);
    end->pump(now_ns += 1'000'000);
    EXPECT_TRUE(end->inputs().dcd);
    close(peer);
    peer = -1;
    for (int i = 0; i < 5; ++i)
        end->pump(now_ns += 1'000'000);
    EXPECT_TRUE(end->hung_up());
    EXPECT_FALSE(end->inputs().dcd);
    EXPECT_FALSE(end->inputs().dsr);
    EXPECT_EQ(end->wait_fd(), -1);
    std::byte b{};
    EXPECT_EQ(end->send({&b, 1}), 1u);
}

TEST(CableOpen, NoCableListeningSaysWhy) {
    std::string why;
    EXPECT_FALSE(CableEnd::open("/nonexistent/cable.sock", 1, why));
    EXPECT_NE(why.find("/nonexistent/cable.sock"), std::string::npos) << why;
}

}  // namespace
}  // namespace platform::line
