// TCP ends on loopback: a listener on port 0 and a connecting end talk to
// each other; the listener is silent until connected; EOF stops delivery.
#include "platform/line/tcp.h"

#include <gtest/gtest.h>

#include "line_test_util.h"

namespace platform::line {
namespace {

using testing::bytes_of;

// Connects a listening TCP end with a connecting one on loopback, and checks data both ways, the
// behaviour without a peer, and the errors for bad addresses. The listener must be pumped to
// accept its peer, and both ends share one simulated clock.
TEST(TcpEnds, ListenerAndConnectorCarryBytesBothWays) {
    std::string why;
    auto listener = TcpListenEnd::open({"127.0.0.1", "0"}, 1, why);
    ASSERT_TRUE(listener) << why;
    ASSERT_NE(listener->local_port(), 0);
    int64_t now_ns = 0;
    listener->set_format({115200, 8, Parity::None, 1});
    listener->pump(now_ns);
    std::byte b{0x41};
    EXPECT_EQ(listener->send({&b, 1}), 1u) << "unplugged: paced and dropped";

    auto connector =
        open_tcp_connect({"127.0.0.1", std::to_string(listener->local_port())}, 1, why);
    ASSERT_TRUE(connector) << why;
    connector->set_format({115200, 8, Parity::None, 1});
    // The connector is ready once opened; only the listener still has to accept. Up to 200 rounds
    // of 1 ms real sleep give it time.
    for (int i = 0; i < 200 && !listener->connected(); ++i) {
        testing::receive_all(*listener, 0, now_ns);
        listener->pump(now_ns += 1'000'000);
        usleep(1000);
    }
    ASSERT_TRUE(listener->connected());

    const auto there = bytes_of("over the wire \xFF\x00");
    EXPECT_EQ(testing::send_all(*connector, there, now_ns), there.size());
    EXPECT_EQ(testing::receive_all(*listener, there.size(), now_ns), there);
    const auto back = bytes_of("and back");
    EXPECT_EQ(testing::send_all(*listener, back, now_ns), back.size());
    EXPECT_EQ(testing::receive_all(*connector, back.size(), now_ns), back);

    connector.reset();
    // Asks for one byte that cannot come, which makes the listener read the end of the stream.
    std::vector<std::byte> none = testing::receive_all(*listener, 1, now_ns, 50);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(listener->wait_fd(), -1) << "a closed stream must not wake the machine";
    // At this end a closed stream does not drop the modem lines: they read as asserted with or
    // without a peer.
    EXPECT_EQ(listener->inputs(), ModemInputs::all_asserted());
}

TEST(TcpEnds, ConnectFailureAndMalformedAddressesSayWhy) {
    std::string why;
    auto listener = TcpListenEnd::open({"127.0.0.1", "0"}, 1, why);
    ASSERT_TRUE(listener);
    // Read before the reset, as the number is gone with the listener.
    const std::string port = std::to_string(listener->local_port());
    listener.reset();  // nothing listens there now
    // This connect fails at once when refused, returning null with the reason, and does not wait
    // for a listener.
    EXPECT_FALSE(open_tcp_connect({"127.0.0.1", port}, 1, why));
    EXPECT_NE(why.find("refused"), std::string::npos) << why;

    struct SplitCase {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
    // The brackets are dropped from the host, and a missing host, missing port or trailing letter
    // is refused.
    constexpr SplitCase split_cases[] = {
        {"127.0.0.1:80", true, "127.0.0.1", "80"},
        {"[::1]:7", true, "::1", "7"},
        {"localhost", false, "", ""},
        {":80", false, "", ""},
        {"host:", false, "", ""},
        {"host:8x", false, "", ""},
    };
    for (const auto& c : split_cases) {
        SCOPED_TRACE(c.text);
        HostPort out;
        EXPECT_EQ(split_host_port(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.host, c.host);
            EXPECT_EQ(out.port, c.port);
        }
    }
}

}  // namespace
}  // namespace platform::line
