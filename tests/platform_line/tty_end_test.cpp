// The tty end on a pty pair: raw data both ways, 0xFF through the in-band
// error marking, the format mirrored to termios, the present format read at
// selection, modem lines absent on a pty, hang-up as carrier loss, and the
// terminal's settings given back.
#include "platform/line/tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "line_test_util.h"

namespace platform::line {
namespace {

using testing::bytes_of;

// Opens a TtyEnd on the slave side of a fresh pty and plays the far device on the master side. The
// fixture keeps its own slave descriptor open, through which it sets the terminal up before the
// end opens and inspects what the end did to it. Terminal settings belong to the device and not to
// a descriptor, so both see the same ones. Two last tests need no pty and check the format
// conversion and the refusal of bad paths.
class PtyPair : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        termios settings{};
        ASSERT_EQ(tcgetattr(slave, &settings), 0);
        cfmakeraw(&settings);  // the master side reads what was sent, untranslated
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
    }
    void TearDown() override {
        // A test may have closed the master itself to cause a hang-up, and marks that with -1.
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Opens by path, so the end gets a descriptor of its own and the fixture's slave stays valid
    // after the end is destroyed.
    std::unique_ptr<TtyEnd> open_end() {
        std::string why;
        auto end = TtyEnd::open(path, 1, why);
        EXPECT_TRUE(end) << why;
        return end;
    }
    termios slave_settings() const {
        termios settings{};
        tcgetattr(slave, &settings);
        return settings;
    }

    int master = -1;
    int slave = -1;
    std::string path;
    int64_t now_ns = 0;
};

TEST_F(PtyPair, CarriesBytesBothWaysIncludingFF) {
    auto end = open_end();
    ASSERT_TRUE(end);
    end->set_format({115200, 8, Parity::None, 1});
    // 0x13 and 0x11 are XOFF and XON, which host flow control would swallow, and 0x0D would become
    // a newline under ICRNL. With PARMRK on, the terminal doubles each 0xFF, so the end must fold
    // six bytes read as eight back into six.
    const std::vector<std::byte> to_end = {std::byte{0x00}, std::byte{0xFF}, std::byte{0x13},
                                           std::byte{0x11}, std::byte{0xFF}, std::byte{0x0D}};
    ASSERT_TRUE(testing::write_peer(master, to_end));
    EXPECT_EQ(testing::receive_all(*end, to_end.size(), now_ns), to_end);
    EXPECT_FALSE(end->take_errors().parity);

    // Output processing would alter the line end, so an exact match shows that it is off.
    const auto from_end = bytes_of("hello\r\n\xFF\x13");
    EXPECT_EQ(testing::send_all(*end, from_end, now_ns), from_end.size());
    EXPECT_EQ(testing::read_peer(master, from_end.size()), from_end);
}

// The characters a machine sends in one wake-up reach the host together,
// when it is about to wait, not in one write each; a lone byte still goes
// within a character time.
TEST_F(PtyPair, SendsTheBytesOfAWakeUpWhenTheMachineWaits) {
    auto end = open_end();
    ASSERT_TRUE(end);
    end->set_format({115200, 8, Parity::None, 1});
    // Lets the check for silence below return at once instead of blocking on an empty master.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    end->pump(now_ns);
    const auto burst = bytes_of("0123456789");
    // The ten bytes take 10 microseconds of simulated time against about 87 for one character, so
    // no pump here is due to write.
    for (const std::byte b : burst) {
        ASSERT_EQ(end->send({&b, 1}), 1u);
        end->pump(now_ns += 1'000);
    }
    std::byte chunk[64];
    EXPECT_LT(read(master, chunk, sizeof chunk), 1) << "nothing before the wait";
    end->before_wait();
    EXPECT_EQ(testing::read_peer(master, burst.size()), burst);

    const std::byte lone{'x'};
    ASSERT_EQ(end->send({&lone, 1}), 1u);
    // One full character time later the pump alone must send the byte, without before_wait().
    end->pump(now_ns += char_time_ns({115200, 8, Parity::None, 1}, 1));
    EXPECT_EQ(testing::read_peer(master, 1), std::vector<std::byte>{lone});
    EXPECT_GE(end->catch_up_chars(), MIN_CATCH_UP_CHARS) << "the machine may sleep in a stream";
}

TEST_F(PtyPair, TakesRawModeWithoutHostFlowControlAndGivesSettingsBack) {
    termios before = slave_settings();
    // Turns on what the end has to turn off, so that both the change and the restoring can be
    // seen. HUPCL is the exception: it must survive untouched.
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_lflag |= ICANON | ECHO;
    before.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    {
        // The inner block ends the life of the end; its destructor is what gives the settings back
        // before they are read again.
        auto end = open_end();
        ASSERT_TRUE(end);
        const termios raw = slave_settings();
        EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(raw.c_iflag & (PARMRK | INPCK), tcflag_t(PARMRK | INPCK));
        EXPECT_NE(raw.c_cflag & HUPCL, 0u) << "HUPCL is left as found";
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    }
    const termios after = slave_settings();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(PtyPair, MirrorsTheFormatAsFarAsAPtyCan) {
    struct FormatCase {
        LineFormat format;
        speed_t speed;
        bool two_stop;
    };
    // The rows vary speed and stop bits, the two parts a pty really keeps, and go from 110 to
    // 115200. Data bits and parity are asked for too, but cannot be seen here.
    const FormatCase format_cases[] = {
        {{2400, 8, Parity::None, 1}, B2400, false},
        {{19200, 7, Parity::Even, 2}, B19200, true},
        {{115200, 8, Parity::Odd, 1}, B115200, false},
        {{110, 8, Parity::None, 2}, B110, true},
    };
    auto end = open_end();
    ASSERT_TRUE(end);
    // One end takes all formats in turn, so a stop bit set by one row must be cleared again by the
    // next.
    for (const auto& c : format_cases) {
        SCOPED_TRACE(c.format.speed_bps);
        end->set_format(c.format);
        const termios settings = slave_settings();
        EXPECT_EQ(cfgetospeed(&settings), c.speed);
        EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.two_stop);
        // A pty forces 8 bits without parity whatever was asked.
        EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    }
}

TEST_F(PtyPair, ReportsThePresentFormat) {
    termios settings = slave_settings();
    // Changed before the end opens, since the format it reports is the one it finds on the
    // terminal.
    cfsetspeed(&settings, B19200);
    settings.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
    auto end = open_end();
    ASSERT_TRUE(end);
    LineFormat present;
    ASSERT_TRUE(end->present_format(present));
    EXPECT_EQ(present.speed_bps, 19200u);
    EXPECT_EQ(present.data_bits, 8);
    EXPECT_EQ(present.parity, Parity::None);
    EXPECT_EQ(present.stop_bits, 2);
}

TEST_F(PtyPair, HasNoModemLinesAndHangUpIsCarrierLoss) {
    auto end = open_end();
    ASSERT_TRUE(end);
    // A pty has no modem lines to drive, so this must do no harm, and the inputs read as all
    // asserted instead of as a dead line.
    end->set_outputs({true, true, false});
    end->pump(now_ns += 10'000'000);
    EXPECT_FALSE(end->has_modem_lines());
    EXPECT_EQ(end->inputs(), ModemInputs::all_asserted());

    // Closing the only master descriptor hangs up the slave.
    close(master);
    master = -1;
    std::byte b{};
    // Repeated pumps and reads after the hang-up must keep giving no data, not a stream of zero
    // bytes or a late return of the carrier.
    for (int i = 0; i < 10; ++i) {
        end->pump(now_ns += 10'000'000);
        EXPECT_EQ(end->receive({&b, 1}), 0u);
    }
    EXPECT_FALSE(end->inputs().dcd);
    EXPECT_FALSE(end->inputs().dsr);
    // A descriptor that has hung up is always ready, so waiting on it would wake the machine
    // without end.
    EXPECT_EQ(end->wait_fd(), -1);
    EXPECT_EQ(end->send({&b, 1}), 1u) << "sending into a dead line goes on, paced";
}

TEST(TtyFormat, MapsEveryParityBothWays) {
    // Works on a bare termios structure, because a pty would force 8 bits without parity. Five
    // parities by four sizes make 20 round trips through both functions.
    for (Parity parity : {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
        for (uint8_t bits : {uint8_t{5}, uint8_t{6}, uint8_t{7}, uint8_t{8}}) {
            termios settings{};
            const LineFormat format{57600, bits, parity, 2};
            apply_line_format(settings, format);
            const LineFormat back = line_format_of(settings);
            EXPECT_EQ(back.speed_bps, 57600u);
            EXPECT_EQ(back.data_bits, bits);
            EXPECT_EQ(back.parity, parity);
            EXPECT_EQ(back.stop_bits, 2);
        }
    }
    // A rate with no constant of its own maps to one that exists: 115000 goes to 115200, and 1 to
    // the lowest real speed, 50.
    EXPECT_EQ(speed_constant(115000), B115200);
    EXPECT_EQ(speed_constant(1), B50);
}

TEST(TtyOpen, RefusesWhatIsNotATerminal) {
    std::string why;
    // This path opens without error and fails only the terminal check, while the second fails in
    // the open itself.
    EXPECT_FALSE(TtyEnd::open("/dev/null", 1, why));
    EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
    EXPECT_FALSE(TtyEnd::open("/nonexistent/tty", 1, why));
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace
}  // namespace platform::line
