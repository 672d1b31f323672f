// Connections handed over by a board: descriptor N raw or with telnet, on
// loopback and on a socket pair. The connection is given back as found
// (open, blocking mode and TCP_NODELAY as they were) with the telnet end's
// last words sent; a peer that goes is a lost carrier; names are checked.
// And a peer that floods and never reads: what is queued for it stays
// small, and after a while the UART is no longer held back by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "line_test_util.h"
#include "platform/line/handed.h"
#include "platform/line/socket_end.h"
#include "platform/line/tcp.h"
#include "platform/line/telnet_codec.h"

namespace platform::line {
namespace {

using namespace telnet;
using testing::bytes_of;

constexpr ModemInputs NO_CARRIER{false, false, false, false};

std::vector<std::byte> wire(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// Both ends of a loopback TCP connection, blocking, as a board holds one.
struct TcpPair {
    UniqueFd ours;
    UniqueFd theirs;
};

TcpPair tcp_pair() {
    UniqueFd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(server.get(), 1);
    getsockname(server.get(), reinterpret_cast<sockaddr*>(&address), &length);
    TcpPair pair;
    pair.theirs.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    connect(pair.theirs.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    pair.ours.reset(accept(server.get(), nullptr, nullptr));
    return pair;
}

int nodelay(int fd) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value;
}

std::unique_ptr<LineEnd> open_handed(const std::string& name) {
    std::string why;
    auto end = open_handed_line(name, 1, why);
    EXPECT_TRUE(end) << why;
    return end;
}

TEST(HandedEnds, CarryTheLineAndGiveTheConnectionBackAsFound) {
    struct HandedCase {
        const char* prefix;
        std::vector<std::byte> first_words;  // what the end says when it starts
        std::vector<std::byte> there, there_on_wire;
        std::vector<std::byte> last_words;  // after the peer's answers below
        std::vector<std::byte> peer_answers;
    };
    const std::vector<HandedCase> cases = {
        {"fd:", {}, bytes_of("raw \xFF\r\n"), bytes_of("raw \xFF\r\n"), {}, {}},
        {"telnet-fd:",
         wire({IAC, WILL, BINARY, IAC, DO, BINARY}),
         wire({'t', 0xFF, '\r', 0}),
         wire({'t', IAC, IAC, '\r', 0}),
         {},
         {}},
        {"telnet-fd:", wire({IAC, WILL, BINARY, IAC, DO, BINARY}), wire({'t', 0xFF, '\r', 0}),
         wire({'t', IAC, IAC, '\r', 0}), wire({IAC, WONT, BINARY, IAC, DONT, BINARY}),
         wire({IAC, DO, BINARY, IAC, WILL, BINARY})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + (c.peer_answers.empty() ? "" : ", binary was off"));
        TcpPair pair = tcp_pair();
        ASSERT_TRUE(pair.ours && pair.theirs);
        const int flags = fcntl(pair.ours.get(), F_GETFL);
        ASSERT_EQ(nodelay(pair.ours.get()), 0);
        {
            auto end = open_handed(c.prefix + std::to_string(pair.ours.get()));
            ASSERT_TRUE(end);
            EXPECT_EQ(end->inputs(), NO_CARRIER);
            end->pump(0);
            EXPECT_EQ(end->inputs(), ModemInputs::all_asserted()) << "the carrier rises";
            EXPECT_EQ(testing::read_peer(pair.theirs.get(), c.first_words.size(), 500),
                      c.first_words);
            ASSERT_TRUE(testing::write_peer(pair.theirs.get(), c.peer_answers));
            int64_t now_ns = 0;
            const auto back = bytes_of("back");
            ASSERT_TRUE(testing::write_peer(pair.theirs.get(), back));
            EXPECT_EQ(testing::receive_all(*end, back.size(), now_ns), back);
            EXPECT_EQ(testing::send_all(*end, c.there, now_ns), c.there.size());
            EXPECT_EQ(testing::read_peer(pair.theirs.get(), c.there_on_wire.size(), 500),
                      c.there_on_wire);
            EXPECT_EQ(fcntl(pair.ours.get(), F_GETFL), flags) << "blocking mode as found";
        }
        EXPECT_EQ(testing::read_peer(pair.theirs.get(), c.last_words.size() + 1, 300),
                  c.last_words);
        EXPECT_GE(fcntl(pair.ours.get(), F_GETFD), 0) << "left open";
        EXPECT_EQ(fcntl(pair.ours.get(), F_GETFL), flags);
        EXPECT_EQ(nodelay(pair.ours.get()), 0) << "socket option put back";
        const auto after = bytes_of("session goes on\r\n");
        ASSERT_TRUE(testing::write_peer(pair.ours.get(), after));
        EXPECT_EQ(testing::read_peer(pair.theirs.get(), after.size()), after);
    }
}

TEST(HandedEnds, APeerThatGoesIsALostCarrier) {
    for (const char* prefix : {"fd:", "telnet-fd:"}) {
        SCOPED_TRACE(prefix);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UniqueFd ours(fds[0]);
        UniqueFd theirs(fds[1]);
        auto end = open_handed(prefix + std::to_string(ours.get()));
        ASSERT_TRUE(end);
        theirs.reset();
        int64_t now_ns = 0;
        for (int i = 0; i < 100 && end->inputs() != NO_CARRIER; ++i)
            testing::receive_all(*end, 1, now_ns, 1);
        EXPECT_EQ(end->inputs(), NO_CARRIER);
    }
}

TEST(HandedEnds, NamesThatDoNotServeSayWhy) {
    struct NameCase {
        const char* name;
        const char* reason;
    };
    constexpr NameCase cases[] = {
        {"fd:", "does not name a descriptor"},
        {"fd:x3", "does not name a descriptor"},
        {"telnet-fd:-1", "does not name a descriptor"},
        {"fd:987654", "descriptor 987654 is not open"},
        {"telnet-fd:1", "use stdio or telnet-stdio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(is_handed_line(c.name));
        std::string why;
        EXPECT_FALSE(open_handed_line(c.name, 1, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    for (const char* other : {"telnet:127.0.0.1:23", "stdio", "/dev/fd/3", "telnet-stdio2"})
        EXPECT_FALSE(is_handed_line(other)) << other;
}

// A peer that floods with requests and never reads. Pumped far longer than
// the flood takes to fill every buffer between, the end keeps little queued
// for it; and once it has taken nothing for a while the UART's bytes go.
TEST(HandedEnds, APeerThatFloodsAndNeverReadsIsHeldInBounds) {
    struct FloodCase {
        const char* name;
        std::vector<std::byte> request;
    };
    const std::vector<FloodCase> cases = {
        {"an option it cannot have", wire({IAC, WILL, 1})},
        {"binary toggled", wire({IAC, WILL, BINARY, IAC, WONT, BINARY})},
    };
    constexpr uint32_t SPEED_FACTOR = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UniqueFd ours(fds[0]);
        UniqueFd theirs(fds[1]);
        set_nonblocking(theirs.get());
        SocketEnd end(std::make_unique<TelnetCodec>(TelnetStart::Handed),
                      HandedConnection{ours.get(), ours.get(), {}}, SPEED_FACTOR);
        std::vector<std::byte> flood;
        for (int i = 0; i < 2000; ++i)
            flood.insert(flood.end(), c.request.begin(), c.request.end());
        int64_t now_ns = 0;
        std::size_t most_queued = 0;
        std::size_t sent_into = 0;
        for (int round = 0; round < 600; ++round) {
            const ssize_t ignored = write(theirs.get(), flood.data(), flood.size());
            (void)ignored;
            for (int i = 0; i < 20; ++i) {
                end.pump(now_ns += 1'000'000);
                std::byte b{};
                while (end.receive({&b, 1}) == 1) {
                }
                const std::byte out{'x'};
                sent_into += end.send({&out, 1});
                most_queued = std::max(most_queued, end.queued_wire_bytes());
            }
        }
        // About a wake-up's worth: answers, and data the UART gave before.
        EXPECT_LE(most_queued, 1024u);
        EXPECT_GT(now_ns, SocketEnd::DEAF_PEER_NS / SPEED_FACTOR);
        EXPECT_GT(sent_into, 1000u) << "the UART is not held for ever by a peer that never reads";
    }
}

// Only a peer that takes nothing for the whole while is deaf: one that read
// in between is held back again, not dropped, when it next falls behind,
// even when what fills its queue then are answers, not the UART's bytes.
TEST(HandedEnds, APeerThatReadsInBetweenIsNotTakenForDeaf) {
    constexpr uint32_t SPEED_FACTOR = 100;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd ours(fds[0]);
    UniqueFd theirs(fds[1]);
    const int small = 4096;
    setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    set_nonblocking(theirs.get());
    SocketEnd end(std::make_unique<TelnetCodec>(TelnetStart::Handed),
                  HandedConnection{ours.get(), ours.get(), {}}, SPEED_FACTOR);
    int64_t now_ns = 0;
    const std::byte out{'x'};
    auto held_back = [&] {
        for (int i = 0; i < 200000; ++i) {
            end.pump(now_ns += 10'000);
            if (end.send({&out, 1}) == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(held_back());
    std::vector<std::byte> drained;
    do {
        drained = testing::read_peer(theirs.get(), 1 << 20, 10);
        end.pump(now_ns += 1'000'000);
    } while (!drained.empty());
    now_ns += 2 * SocketEnd::DEAF_PEER_NS / SPEED_FACTOR;  // a long quiet while
    const auto toggle = wire({IAC, WILL, BINARY, IAC, WONT, BINARY});
    for (int i = 0; i < 2000 && end.queued_wire_bytes() < PacedWriter::IN_FLIGHT_BYTES; ++i) {
        const ssize_t ignored = write(theirs.get(), toggle.data(), toggle.size());
        (void)ignored;
        end.pump(now_ns += 10'000);
        std::byte b{};
        while (end.receive({&b, 1}) == 1) {
        }
    }
    ASSERT_GE(end.queued_wire_bytes(), PacedWriter::IN_FLIGHT_BYTES);
    EXPECT_EQ(end.send({&out, 1}), 0u) << "held back, not dropped";
}

}  // namespace
}  // namespace platform::line
