// TCP line ends on loopback: connections that come after the UART has seen
// the line, a peer that goes as a lost carrier, a connect that waits for its
// listener, one peer per listener, and the modem lines of the emulator's
// framing carried between two ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include "line_test_util.h"
#include "platform/line/dosbox_codec.h"
#include "platform/line/tcp.h"
#include "platform/line/telnet_codec.h"

namespace platform::line {
namespace {

using testing::bytes_of;
using testing::capture_stderr;

// Drives socket line ends against each other and against plain loopback sockets, and checks bytes,
// carrier, state and what reaches the wire. The ends do their work when pumped, so the tests pass
// in a simulated clock, now_ns, that only moves forward, and sleep briefly in real time to let the
// kernel deliver. A connection is first brought to Connected by pumping, and only then is data
// sent and compared. The framings share the same scenarios where they can, with the expected wire
// bytes given per kind.
constexpr ModemInputs NO_CARRIER{false, false, false, false};

// Port 0 makes the kernel choose a free port, which callers read back with local_port(). A failed
// open is reported here but still returns null, so callers that go on to use the end assert it
// first.
std::unique_ptr<SocketEnd> listen_end(WireKind kind = WireKind::Raw) {
    std::string why;
    auto end = open_socket_listen({"127.0.0.1", "0"}, kind, 1, why);
    EXPECT_TRUE(end) << why;
    return end;
}

// A non-null result does not mean a connection: the end comes back even when nothing listens on
// the port, and connects or retries later, as it is pumped.
std::unique_ptr<SocketEnd> connect_end(uint16_t port, WireKind kind = WireKind::Raw) {
    std::string why;
    auto end = open_socket_connect({"127.0.0.1", std::to_string(port)}, kind, 1, "test", why);
    EXPECT_TRUE(end) << why;
    return end;
}

// Pumps both ends until both are connected or rounds run out.
bool join(SocketEnd& a, SocketEnd& b, int64_t& now_ns) {
    // Each round moves the simulated clock 1 ms and gives both ends the same time. The clock is
    // the caller's, so later sends go on from where joining stopped and time never runs backwards.
    for (int i = 0; i < 500; ++i) {
        a.pump(now_ns += 1'000'000);
        b.pump(now_ns);
        if (a.state() == SocketEnd::State::Connected && b.state() == SocketEnd::State::Connected)
            return true;
        // The kernel needs real time to finish the handshake; the simulated clock does not provide
        // it.
        usleep(1000);
    }
    return false;
}

// A port nothing listens on now.
uint16_t free_port() {
    // The listener is destroyed on return, which frees its port number for the caller. Zero means
    // that no listener could be opened.
    auto end = listen_end();
    return end ? end->local_port() : 0;
}

TEST(SocketEnds, CarryBytesBothWaysAndStartAt115200) {
    for (WireKind kind : {WireKind::Raw, WireKind::Dosbox, WireKind::Telnet}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto listener = listen_end(kind);
        ASSERT_TRUE(listener);
        auto connector = connect_end(listener->local_port(), kind);
        ASSERT_TRUE(connector);
        // Set before the connection exists, so the end has to keep the outputs until there is a
        // peer.
        connector->set_outputs({.dtr = true, .rts = true});
        LineFormat present;
        // The format is asked for while still unconnected, so the answer cannot depend on a peer.
        ASSERT_TRUE(connector->present_format(present));
        EXPECT_EQ(present.speed_bps, 115200u);
        EXPECT_EQ(listener->inputs(), NO_CARRIER) << "no peer yet: no carrier";
        int64_t now_ns = 0;
        ASSERT_TRUE(join(*listener, *connector, now_ns));
        EXPECT_EQ(listener->inputs(), ModemInputs::all_asserted());

        // 0xFF is the escape byte of both the emulator's framing and telnet, and CR is special to
        // telnet outside binary mode. Sending them through each kind shows that whatever the
        // sender adds, the receiver takes out again.
        const auto there = bytes_of("over \xFF\xFF\xFF the wire \r\n\x00 done");
        EXPECT_EQ(testing::send_all(*connector, there, now_ns), there.size());
        EXPECT_EQ(testing::receive_all(*listener, there.size(), now_ns), there);
        const auto back = bytes_of("and \xFF back \r");
        EXPECT_EQ(testing::send_all(*listener, back, now_ns), back.size());
        EXPECT_EQ(testing::receive_all(*connector, back.size(), now_ns), back);
    }
}

// A plain client socket connected to port on loopback.
UniqueFd plain_peer(uint16_t port) {
    // A blocking socket is enough: the kernel completes a loopback connect from the listen queue,
    // before the end under test has been pumped to accept it. On failure the returned descriptor
    // is empty, which callers assert on.
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) fd.reset();
    return fd;
}

TEST(SocketEnds, APeerThatGoesIsALostCarrier) {
    struct GoneCase {
        const char* name;
        bool reset;  // the peer resets instead of closing
    };
    for (const GoneCase c : {GoneCase{"closed", false}, GoneCase{"reset", true}}) {
        SCOPED_TRACE(c.name);
        auto listener = listen_end();
        UniqueFd peer = plain_peer(listener->local_port());
        ASSERT_TRUE(peer);
        int64_t now_ns = 0;
        // The peer is already connected from its own side; the listener learns of it only when
        // pumped.
        for (int i = 0; i < 100 && listener->state() != SocketEnd::State::Connected; ++i)
            listener->pump(now_ns += 1'000'000);
        ASSERT_EQ(listener->state(), SocketEnd::State::Connected);
        EXPECT_EQ(listener->inputs(), ModemInputs::all_asserted());
        const auto last = bytes_of("last words");
        // Written before the close, so the data is ahead of the end of the stream in the
        // listener's socket.
        ASSERT_TRUE(testing::write_peer(peer.get(), last));
        if (c.reset) {
            // A linger time of zero makes the close a reset.
            linger hard{1, 0};
            ASSERT_EQ(setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        }
        // Closing the descriptor is what sends the end of stream, or the reset when the linger
        // option was set above.
        peer.reset();
        const auto got = testing::receive_all(*listener, last.size(), now_ns);
        // A reset may throw away data the receiver has not read yet, so only an orderly close
        // promises the last words.
        if (!c.reset) {
            EXPECT_EQ(got, last) << "what came before the close is delivered";
        }
        // The close is noticed only by going on reading, after the data before it has been taken.
        // The rounds are bounded so that an end that never closes fails the check below instead of
        // hanging.
        for (int i = 0; i < 200 && listener->state() != SocketEnd::State::Closed; ++i) {
            testing::receive_all(*listener, 1, now_ns, 1);
            usleep(1000);
        }
        EXPECT_EQ(listener->state(), SocketEnd::State::Closed);
        EXPECT_EQ(listener->inputs(), NO_CARRIER);
        EXPECT_EQ(listener->wait_fd(), -1) << "a closed line must not wake the machine";
        std::byte b{0x41};
        // One second is far more than a character time, so pacing cannot be the reason for a
        // refusal of the next byte.
        listener->pump(now_ns += 1'000'000'000);
        EXPECT_EQ(listener->send({&b, 1}), 1u) << "paced and dropped, as on a cut cable";
    }
}

TEST(SocketEnds, AWriteToAPeerThatHasGoneIsALostCarrier) {
    auto listener = listen_end();
    auto connector = connect_end(listener->local_port());
    int64_t now_ns = 0;
    ASSERT_TRUE(join(*listener, *connector, now_ns));
    // Destroying the end closes its socket without a word to the connector, which still counts
    // itself connected.
    listener.reset();
    // What the connector writes brings a reset, and its reads the end.
    const auto stream = std::vector<std::byte>(2000, std::byte{0x55});
    // The first write after the peer has gone can still succeed, since the kernel takes the data
    // before the reset comes back. A long stream keeps the end writing and reading until it sees
    // the loss. How many bytes were accepted does not matter, so the result is not checked.
    testing::send_all(*connector, stream, now_ns, 4000);
    EXPECT_EQ(connector->state(), SocketEnd::State::Closed);
    EXPECT_EQ(connector->inputs(), NO_CARRIER);
}

// As on a tty: the data of one wake-up goes out in one write when the machine
// is about to wait, a lone byte within a character time, and data sent before
// a change of the modem lines goes before the change, through each framing.
TEST(SocketEnds, SendTheBytesOfAWakeUpWhenTheMachineWaits) {
    // The wire bytes expected at three moments: right after the connection, after the five-byte
    // burst, and when a modem line changes behind a waiting byte.
    struct WakeCase {
        WireKind kind;
        std::vector<std::byte> at_connect;
        std::vector<std::byte> burst_wire;
        std::vector<std::byte> before_lines_wire;
    };
    // Raw framing has no way to carry modem lines, so nothing is sent at connection and only the x
    // at the change. The emulator's framing sends FF 00 at connection with no line up, doubles the
    // FF in the burst so that five bytes become six, and puts FF 02 after the x when DTR rises.
    const WakeCase cases[] = {
        {WireKind::Raw,
         {},
         bytes_of("01\xFF"
                  "23"),
         bytes_of("x")},
        {WireKind::Dosbox, bytes_of(std::string("\xFF\0", 2)),
         bytes_of("01\xFF\xFF"
                  "23"),
         bytes_of("x\xFF\x02")},
    };
    const LineFormat format{115200, 8, Parity::None, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto end = listen_end(c.kind);
        ASSERT_TRUE(end);
        UniqueFd peer = plain_peer(end->local_port());
        ASSERT_TRUE(peer);
        int64_t now_ns = 0;
        for (int i = 0; i < 100 && end->state() != SocketEnd::State::Connected; ++i)
            end->pump(now_ns += 1'000'000);
        ASSERT_EQ(end->state(), SocketEnd::State::Connected);
        end->set_format(format);
        // Takes the connection bytes off the socket, so that the reads below start at the burst.
        EXPECT_EQ(testing::read_peer(peer.get(), c.at_connect.size()), c.at_connect);
        EXPECT_GE(end->catch_up_chars(), MIN_CATCH_UP_CHARS) << "the machine may sleep in a stream";
        // Without this the check for silence below would block forever, as an empty socket is just
        // what it hopes to find.
        fcntl(peer.get(), F_SETFL, fcntl(peer.get(), F_GETFL) | O_NONBLOCK);

        // The literal is in two pieces because a hex escape takes every hex digit after it:
        // written as one, the 2 and 3 would become part of the escape.
        const auto burst = bytes_of(
            "01\xFF"
            "23");
        // Five bytes at 1 microsecond apart take 5 microseconds, while one character at 115200
        // with 8N1 lasts about 87. So no character time passes during the burst, and the pumps
        // have no reason to write yet.
        for (const std::byte b : burst) {
            ASSERT_EQ(end->send({&b, 1}), 1u);
            end->pump(now_ns += 1'000);
        }
        std::byte chunk[64];
        // An empty non-blocking socket gives -1, so any result of 1 or more means bytes went out
        // early.
        EXPECT_LT(read(peer.get(), chunk, sizeof chunk), 1) << "nothing before the wait";
        // No pump comes between this call and the read, so the call itself must write the whole
        // burst.
        end->before_wait();
        EXPECT_EQ(testing::read_peer(peer.get(), c.burst_wire.size()), c.burst_wire);

        const std::byte lone{'y'};
        ASSERT_EQ(end->send({&lone, 1}), 1u);
        // Here before_wait() is not called: a full character time on the clock must be enough for
        // the pump to write the byte.
        end->pump(now_ns += char_time_ns(format, 1));
        EXPECT_EQ(testing::read_peer(peer.get(), 1), std::vector<std::byte>{lone});

        const std::byte last{'x'};
        ASSERT_EQ(end->send({&last, 1}), 1u);
        // Neither a pump nor before_wait() follows, so the change of lines must itself push out
        // the waiting x, and do so before its own mark. In the other order the far side would see
        // DTR rise before data that was sent earlier.
        end->set_outputs({.dtr = true});
        EXPECT_EQ(testing::read_peer(peer.get(), c.before_lines_wire.size()), c.before_lines_wire);
    }
}

TEST(SocketEnds, AConnectWaitsForItsListenerWithOneLineOnStandardError) {
    const uint16_t port = free_port();
    ASSERT_NE(port, 0);
    auto connector = connect_end(port);
    ASSERT_TRUE(connector);
    int64_t now_ns = 0;
    // Fifty steps of a quarter interval cover 12.5 retry intervals, so about a dozen attempts are
    // refused while only one line may be printed.
    const std::string waiting = capture_stderr([&] {
        // Several retry rounds, each refused.
        for (int i = 0; i < 50; ++i) {
            connector->pump(now_ns += CONNECT_RETRY_NS / 4);
            usleep(200);
        }
    });
    EXPECT_EQ(connector->state(), SocketEnd::State::Waiting);
    EXPECT_EQ(connector->inputs(), NO_CARRIER);
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 1) << waiting;
    EXPECT_NE(waiting.find("test: Connection refused; trying again"), std::string::npos) << waiting;

    std::string why;
    // Opens on the very port the connector has been trying, so a later retry finds it.
    auto listener = open_socket_listen({"127.0.0.1", std::to_string(port)}, WireKind::Raw, 1, why);
    ASSERT_TRUE(listener) << why;
    // The capture goes on through the successful attempt: neither further retries nor the
    // connection itself may print.
    const std::string later = capture_stderr([&] {
        for (int i = 0; i < 100 && connector->state() != SocketEnd::State::Connected; ++i) {
            connector->pump(now_ns += CONNECT_RETRY_NS / 4);
            listener->pump(now_ns);
            usleep(1000);
        }
    });
    EXPECT_TRUE(later.empty()) << later;
    // The connector can be connected while the listener has not accepted yet, so both are pumped
    // until both agree.
    ASSERT_TRUE(join(*listener, *connector, now_ns));
    const auto hello = bytes_of("at last");
    EXPECT_EQ(testing::send_all(*connector, hello, now_ns), hello.size());
    EXPECT_EQ(testing::receive_all(*listener, hello.size(), now_ns), hello);
}

TEST(SocketEnds, TheCarrierComesAfterTheFirstPump) {
    // The module only arms its carrier test on a change of DCD: a line that
    // is up before the UART first looks must still show the change.
    auto listener = listen_end();
    auto connector = connect_end(listener->local_port());
    for (int i = 0; i < 100; ++i) {
        // The clock stands at zero in every round, so the connection has to complete without a
        // retry interval passing.
        connector->pump(0);
        usleep(1000);
        // Tested before the carrier check, since the pump just above may have connected the end
        // and raised the carrier.
        if (connector->state() != SocketEnd::State::Waiting) break;
        EXPECT_EQ(connector->inputs(), NO_CARRIER);
    }
    EXPECT_EQ(connector->state(), SocketEnd::State::Connected);
    EXPECT_EQ(connector->inputs(), ModemInputs::all_asserted());
}

TEST(SocketEnds, AListenerTakesOnePeer) {
    auto listener = listen_end();
    auto first = connect_end(listener->local_port());
    int64_t now_ns = 0;
    ASSERT_TRUE(join(*listener, *first, now_ns));
    // Opening succeeds even though the listener is taken; the refusal comes only when the second
    // end is pumped.
    auto second = connect_end(listener->local_port());
    const std::string text = capture_stderr([&] {
        for (int i = 0; i < 20; ++i) {
            // A whole retry interval per round makes another attempt due each time, so the
            // listener is shown to refuse repeatedly and not just once.
            second->pump(now_ns += CONNECT_RETRY_NS);
            listener->pump(now_ns);
            usleep(1000);
        }
    });
    EXPECT_EQ(second->state(), SocketEnd::State::Waiting);
    EXPECT_NE(text.find("refused"), std::string::npos) << text;
    EXPECT_EQ(listener->state(), SocketEnd::State::Connected);
}

TEST(SocketEnds, EmulatorFramingCarriesModemLinesAndBreaksBetweenEnds) {
    auto listener = listen_end(WireKind::Dosbox);
    auto connector = connect_end(listener->local_port(), WireKind::Dosbox);
    // Set before joining, so these are the lines the connector announces at connection.
    connector->set_outputs({.dtr = true, .rts = false});
    int64_t now_ns = 0;
    ASSERT_TRUE(join(*listener, *connector, now_ns));
    // No data byte is on its way; the call serves to run the listener until it has read the line
    // marks.
    testing::receive_all(*listener, 1, now_ns, 20);
    EXPECT_EQ(listener->inputs(), (ModemInputs{false, true, true, false}))
        << "the lines at connection: DTR up, RTS down";

    // The far inputs mirror the outputs as a null-modem cable does: the first follows RTS, the
    // second and third follow DTR, and the fourth stays down.
    struct LinesCase {
        ModemOutputs outputs;
        ModemInputs far;
    };
    // Starting from DTR up and RTS down, each row changes exactly one line from the row before, so
    // a mark that gets lost shows up as a stale input.
    const LinesCase cases[] = {
        {{.dtr = true, .rts = true}, {true, true, true, false}},
        {{.dtr = false, .rts = true}, {true, false, false, false}},
        {{.dtr = false, .rts = false}, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        connector->set_outputs(c.outputs);
        testing::receive_all(*listener, 1, now_ns, 20);
        EXPECT_EQ(listener->inputs(), c.far);
    }
    EXPECT_EQ(listener->state(), SocketEnd::State::Connected)
        << "lines down on a live connection are not a closed one";

    // Two data bytes of 0xFF in a row look most like the framing's own marks, and must arrive as
    // two bytes and no line change.
    const auto before = bytes_of(
        "\xFF\xFF"
        "ab");
    ASSERT_EQ(testing::send_all(*connector, before, now_ns), before.size());
    // Break goes on and off again with nothing sent or pumped between. Both changes must keep
    // their place in the stream, after ab and before cd.
    connector->set_outputs({.dtr = true, .rts = true, .brk = true});
    connector->set_outputs({.dtr = true, .rts = true});
    const auto after = bytes_of("cd\xFF");
    ASSERT_EQ(testing::send_all(*connector, after, now_ns), after.size());
    std::vector<std::byte> got;
    std::vector<bool> breaks;
    // Eight bytes are due: four sent before the break, one zero byte for the break itself, and
    // three after it.
    for (int i = 0; i < 500 && got.size() < 8; ++i) {
        listener->pump(now_ns += 1'000'000);
        std::byte b{};
        // One byte is read at a time and its errors taken at once, so the break flag can be tied
        // to the byte it came with.
        while (listener->receive({&b, 1}) == 1) {
            got.push_back(b);
            breaks.push_back(listener->take_errors().brk);
        }
        usleep(500);
    }
    EXPECT_EQ(got, bytes_of(std::string("\xFF\xFF"
                                        "ab") +
                            '\0' + "cd\xFF"));
    // The flag belongs to index 4, the zero byte between b and c, and to no other.
    EXPECT_EQ(breaks, (std::vector<bool>{false, false, false, false, true, false, false, false}));
}

// A server of our own script: what it sends and what it must get back.
TEST(SocketEnds, TelnetEndAgainstAScriptedServer) {
    using namespace telnet;
    std::string why;
    UniqueFd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port is left at zero for the kernel to choose; getsockname() below reads back the number
    // to connect to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server.get(), 1), 0);
    ASSERT_EQ(getsockname(server.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto end = connect_end(ntohs(address.sin_port), WireKind::Telnet);
    ASSERT_TRUE(end);
    int64_t now_ns = 0;
    for (int i = 0; i < 100 && end->state() != SocketEnd::State::Connected; ++i)
        end->pump(now_ns += 1'000'000);
    UniqueFd peer(accept(server.get(), nullptr, nullptr));
    ASSERT_TRUE(peer);
    auto wire = [](std::initializer_list<int> values) {
        std::vector<std::byte> out;
        for (int v : values)
            out.push_back(static_cast<std::byte>(v));
        return out;
    };

    // Four requests of three bytes each, sent on connection before the server has said anything.
    EXPECT_EQ(testing::read_peer(peer.get(), 12),
              wire({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA}));
    // The script first agrees to all four requests, then asks for options 24 and 1, which the end
    // does not support. A two-byte command splits the word block, a subnegotiation runs up to IAC
    // SE, a doubled IAC stands for one 0xFF, and CR NUL stays two bytes because binary mode was
    // agreed.
    ASSERT_TRUE(testing::write_peer(
        peer.get(), wire({IAC, DO,  BINARY, IAC, WILL, BINARY, IAC, DO,  SGA, IAC,  WILL, SGA,
                          IAC, DO,  24,     IAC, WILL, 1,      'b', 'l', 'o', IAC,  241,  'c',
                          'k', IAC, SB,     24,  1,    IAC,    SE,  IAC, IAC, '\r', 0})));
    EXPECT_EQ(testing::receive_all(*end, 8, now_ns), wire({'b', 'l', 'o', 'c', 'k', 0xFF, '\r', 0}))
        << "commands and a subnegotiation inside the block are skipped";
    // DO is refused with WONT and WILL with DONT. Answering the four agreements as well could set
    // both sides acknowledging each other without end, so exactly these six bytes may come.
    EXPECT_EQ(testing::read_peer(peer.get(), 6), wire({IAC, WONT, 24, IAC, DONT, 1}))
        << "what it does not support is refused, what it asked for is not answered again";

    // Six bytes become seven on the wire: only the 0xFF grows.
    const auto data = wire({0xFF, 'a', '\r', 0, '\r', '\n'});
    EXPECT_EQ(testing::send_all(*end, data, now_ns), data.size());
    EXPECT_EQ(testing::read_peer(peer.get(), 7, 500), wire({IAC, IAC, 'a', '\r', 0, '\r', '\n'}))
        << "IAC doubled, no CR NUL stuffing in binary mode";
}

TEST(SocketEnds, BadAddressesSayWhy) {
    struct AddressCase {
        const char* host;
        const char* port;
        bool listen;
        const char* reason;
    };
    // Port 0 is good for listening but names nothing to connect to, and service names such as http
    // are not looked up. The other reasons hold only the address prefix, as the text after it
    // comes from the system and can differ.
    constexpr AddressCase cases[] = {
        {"no-such-host.invalid", "23", false, "no-such-host.invalid:23: "},
        {"127.0.0.1", "0", false, "not a port to connect to"},
        {"127.0.0.1", "http", false, "not a port to connect to"},
        {"256.1.1.1", "23", true, "256.1.1.1:23: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        std::string why;
        std::unique_ptr<SocketEnd> end =
            c.listen ? open_socket_listen({c.host, c.port}, WireKind::Raw, 1, why)
                     : open_socket_connect({c.host, c.port}, WireKind::Raw, 1, "test", why);
        EXPECT_FALSE(end);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }

    struct SplitCase {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
    // Brackets set off an IPv6 address and are not part of the host. 65535 is the highest port,
    // 65536 is one too many, and a bracketed address still needs its colon before the port.
    constexpr SplitCase split_cases[] = {
        {"127.0.0.1:80", true, "127.0.0.1", "80"},
        {"[::1]:7", true, "::1", "7"},
        {"bbs.example.org:65535", true, "bbs.example.org", "65535"},
        {"localhost", false, "", ""},
        {":80", false, "", ""},
        {"host:", false, "", ""},
        {"host:8x", false, "", ""},
        {"host:65536", false, "", ""},
        {"host:123456", false, "", ""},
        {"[::1]7", false, "", ""},
    };
    for (const auto& c : split_cases) {
        SCOPED_TRACE(c.text);
        HostPort out;
        EXPECT_EQ(split_host_port(c.text, out), c.ok);
        // After a refusal the contents of out are not looked at, so nothing is promised about
        // them.
        if (c.ok) {
            EXPECT_EQ(out.host, c.host);
            EXPECT_EQ(out.port, c.port);
        }
    }
}

}  // namespace
}  // namespace platform::line
