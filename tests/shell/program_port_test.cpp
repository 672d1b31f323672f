// Fatal errors after the port has been selected, with a pty behind the COM
// port: the message, exit status 1, and the tty's settings left as found.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "shell/program_fixture.h"

namespace {

// Owns both ends of a pseudo-terminal for one test case. Keeping the slave open here keeps the tty
// and its settings alive after the program has closed its own descriptor, so they can still be
// read afterwards. If openpty fails the name stays empty, which the test checks, and the
// descriptors stay -1, which the destructor skips.
class Pty {
public:
    Pty() {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) m_name = name;
    }
    ~Pty() {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& name() const { return m_name; }
    int slave() const { return m_slave; }

private:
    int m_master = -1, m_slave = -1;
    std::string m_name;
};

// Compares member by member, because a memcmp of the whole struct would also compare padding. The
// speeds go through the accessors, since where they are stored differs between platforms.
bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

struct PortCase {
    const char* name;
    std::optional<std::string> tarnwk;
    std::vector<std::string> args;  // "$DIR" stands for the working directory
    std::string expected;
    int com;              // which COM port the pty stands behind
    const char* creates;  // a file the run must leave, or null
};

// Replaces the first "$DIR" only, so a text may hold it once; a text without it comes back
// unchanged. With dir "/tmp/a", "LOGFILE:$DIR/no/such/t.log" becomes
// "LOGFILE:/tmp/a/no/such/t.log".
std::string expand(std::string text, const std::string& dir) {
    const auto at = text.find("$DIR");
    if (at != std::string::npos) text.replace(at, 4, dir);
    return text;
}

const PortCase port_cases[] = {
    {"log cannot be opened",
     std::nullopt,
     {"LOGFILE:$DIR/no/such/t.log", "RECEIVE"},
     "Can't open $DIR/no/such/t.log as logfile",
     1,
     nullptr},
    {"destination with a wildcard",
     std::nullopt,
     {"RECEIVE", "*.dat"},
     "Cannot use receive to *.dat",
     1,
     nullptr},
    {"LOGFILE:NONE after the environment's",
     "LOGFILE:$DIR/no/such/x.log",
     {"LOGFILE:NONE", "RECEIVE", "in?"},
     "Cannot use receive to in?",
     1,
     nullptr},
    {"log name with a colon, case kept",
     std::nullopt,
     {"LOGFILE:t:1.Log", "RECEIVE", "*"},
     "Cannot use receive to *",
     1,
     "t:1.Log"},
    {"interrupt line out of range",
     std::nullopt,
     {"PORT:2F8(9)", "R"},
     "Tarnwick interrupt level is out of range",
     2,
     nullptr},
};

class ProgramPort : public ProgramFixture {};

TEST_F(ProgramPort, FatalAfterSelectionReleasesThePort) {
    for (const auto& c : port_cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_FALSE(pty.name().empty());
        termios found{};
        ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);
        // A speed and stop bit setting unlike a new pty's defaults, so that a program which merely
        // put defaults back would be noticed.
        cfsetispeed(&found, B2400);
        cfsetospeed(&found, B2400);
        found.c_cflag |= CSTOPB;
        ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &found), 0);
        // Read back, because the tty driver may adjust what it was asked for; the later comparison
        // needs what the tty really holds.
        ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);

        std::vector<std::string> args;
        for (const auto& a : c.args)
            args.push_back(expand(a, dir));
        std::optional<std::string> tarnwk;
        if (c.tarnwk) tarnwk = expand(*c.tarnwk, dir);
        std::vector<std::string> coms(4);
        // COM numbers count from 1: com 2 fills coms[1], and the other three entries stay empty
        // strings.
        coms[static_cast<std::size_t>(c.com - 1)] = pty.name();
        // The qualified name is needed because the new variable run already hides the fixture's
        // method in its own initializer.
        const ProgramRun run = ProgramFixture::run(args, tarnwk, coms);

        EXPECT_EQ(run.out, BANNER + expand(c.expected, dir)) << run.err;
        EXPECT_EQ(run.exit_status, 1);
        termios after{};
        ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
        EXPECT_TRUE(same_termios(found, after));
        if (c.creates) {
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.creates));
        }
    }
}

}  // namespace
