// The emulator end against the real DOS emulator: a small DOS program of our
// own (dos/serial_echo.asm) echoes COM1 back through the emulator's UART, and
// the emulator's null-modem port listens for us or connects to us, in its
// default mode (our framed end) or transparent (a raw tcp end). Skipped where the emulator
// or the assembler is missing or the emulator cannot start here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "line_test_util.h"
#include "platform/line/tcp.h"

extern char** environ;

namespace platform::line {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

uint16_t free_port() {
    std::string why;
    auto end = open_socket_listen({"127.0.0.1", "0"}, WireKind::Raw, 1, why);
    return end ? end->local_port() : 0;
}

enum class Mode { EmulatorListens, EmulatorConnects, Transparent };

// The README's serial1= line for the mode, on the given port: the emulator is
// set up as the README tells a user to.
std::string readme_serial_line(Mode mode, uint16_t port) {
    const char* path = std::getenv("TARNWK_README");
    std::ifstream in(path ? path : "../../README.md");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("serial1=nullmodem ", 0) != 0) continue;
        const bool connects = line.find("server:") != std::string::npos;
        const bool transparent = line.find("transparent:1") != std::string::npos;
        if (connects != (mode == Mode::EmulatorConnects) ||
            transparent != (mode == Mode::Transparent))
            continue;
        const auto at = line.find("port:5000");
        if (at == std::string::npos) continue;
        return line.replace(at, 9, "port:" + std::to_string(port));
    }
    ADD_FAILURE() << "no serial1= line in the README for this mode";
    return "";
}

class DosboxEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!on_path("dosbox") || !on_path("nasm")) GTEST_SKIP() << "dosbox or nasm missing";
        char pattern[] = "/tmp/tarnwick-dosbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const std::string source = std::getenv("TARNWK_DOS_ECHO_SOURCE")
                                       ? std::getenv("TARNWK_DOS_ECHO_SOURCE")
                                       : "dos/serial_echo.asm";
        const std::string assemble =
            "nasm -f bin -o " + (dir / "SERECHO.COM").string() + " " + source;
        ASSERT_EQ(std::system(assemble.c_str()), 0) << assemble;
    }

    // The emulator's serial port: it listens (we connect) or connects to us.
    void write_config(const std::string& serial_line) {
        std::ofstream(dir / "dosbox.conf") << "[sdl]\noutput=surface\n"
                                           << "[mixer]\nnosound=true\n"
                                           << "[speaker]\npcspeaker=false\n"
                                           << "[serial]\n"
                                           << serial_line << "\n[autoexec]\nmount c "
                                           << dir.string() << "\nc:\nSERECHO.COM\nexit\n";
    }

    std::unique_ptr<SocketEnd> open_end(Mode mode) {
        std::string why;
        std::unique_ptr<SocketEnd> end;
        if (mode == Mode::EmulatorConnects) {
            end = open_socket_listen({"127.0.0.1", "0"}, WireKind::Dosbox, 1, why);
            if (end) write_config(readme_serial_line(mode, end->local_port()));
        } else {
            const uint16_t port = free_port();
            const WireKind kind = mode == Mode::Transparent ? WireKind::Raw : WireKind::Dosbox;
            end = open_socket_connect({"127.0.0.1", std::to_string(port)}, kind, 1, "dosbox", why);
            write_config(readme_serial_line(mode, port));
        }
        EXPECT_TRUE(end) << why;
        return end;
    }

    void echo_through_the_emulator(Mode mode);

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }

    // The emulator in a time limit of its own, with no screen and no sound.
    void start_emulator() {
        const std::string conf = (dir / "dosbox.conf").string();
        const std::string log = (dir / "dosbox.log").string();
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e)
            env_strings.emplace_back(*e);
        env_strings.emplace_back("SDL_VIDEODRIVER=dummy");
        env_strings.emplace_back("SDL_AUDIODRIVER=dummy");
        std::vector<char*> env;
        for (auto& s : env_strings)
            env.push_back(s.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const char* argv[] = {"timeout",    "60",         "dosbox", "-conf",
                              conf.c_str(), "-noconsole", nullptr};
        ASSERT_EQ(
            posix_spawnp(&pid, "timeout", &actions, nullptr, const_cast<char**>(argv), env.data()),
            0);
        posix_spawn_file_actions_destroy(&actions);
    }

    bool emulator_running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    std::string emulator_log() const {
        std::ifstream in(dir / "dosbox.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Pumps the end at the host's own time until done() or seconds pass.
    template <typename Done>
    bool pump_until(SocketEnd& end, double seconds, Done done) {
        const int64_t deadline = now_ns() + static_cast<int64_t>(seconds * 1e9);
        while (now_ns() < deadline) {
            end.pump(now_ns());
            if (done()) return true;
            usleep(500);
        }
        return false;
    }

    fs::path dir;
    pid_t pid = -1;
};

void DosboxEmulator::echo_through_the_emulator(Mode mode) {
    auto end = open_end(mode);
    ASSERT_TRUE(end);
    start_emulator();
    end->set_outputs({.dtr = true, .rts = true});
    const bool connected = pump_until(*end, 20, [&] {
        return end->state() == SocketEnd::State::Connected || !emulator_running();
    });
    if (!connected || end->state() != SocketEnd::State::Connected)
        GTEST_SKIP() << "the emulator did not start here:\n" << emulator_log();

    // The program raises DTR and RTS: our DSR, DCD and CTS.
    ASSERT_TRUE(pump_until(*end, 10, [&] {
        const ModemInputs in = end->inputs();
        return in.cts && in.dsr && in.dcd;
    })) << emulator_log();

    std::vector<std::byte> payload = bytes_of("echo ");
    payload.insert(payload.end(), 40, std::byte{0xFF});
    for (int v = 0; v < 256; ++v)
        payload.push_back(static_cast<std::byte>(v));
    payload.insert(payload.end(), 3, std::byte{0xFF});
    for (const char c : std::string(" end"))
        payload.push_back(static_cast<std::byte>(c));

    std::vector<std::byte> echoed;
    std::size_t sent = 0;
    const bool all_back = pump_until(*end, 20, [&] {
        if (sent < payload.size()) sent += end->send({&payload[sent], 1});
        std::byte b{};
        while (end->receive({&b, 1}) == 1)
            echoed.push_back(b);
        return echoed.size() >= payload.size();
    });
    EXPECT_TRUE(all_back) << echoed.size() << " of " << payload.size() << " bytes came back";
    EXPECT_EQ(echoed, payload);
    // A raw stream carries no modem lines and no break; the emulator is ended
    // by its own id.
    if (mode == Mode::Transparent) return;

    // A break in the middle of data reaches the program, which answers with
    // a break of its own: a 0 byte with the break error here.
    echoed.clear();
    const auto before = bytes_of("ab");
    const auto after = bytes_of("cd");
    sent = 0;
    bool broke = false;
    std::vector<bool> breaks;
    EXPECT_TRUE(pump_until(*end, 10, [&] {
        if (sent < before.size()) {
            sent += end->send({&before[sent], 1});
        } else if (!broke && echoed.size() == before.size()) {
            // The emulator buffers data it sends but not its line changes:
            // the break goes once the data before it is back.
            end->set_outputs({.dtr = true, .rts = true, .brk = true});
            end->set_outputs({.dtr = true, .rts = true});
            broke = true;
        } else if (broke && echoed.size() > before.size() && sent < before.size() + after.size()) {
            sent += end->send({&after[sent - before.size()], 1});
        }
        std::byte b{};
        while (end->receive({&b, 1}) == 1) {
            echoed.push_back(b);
            breaks.push_back(end->take_errors().brk);
        }
        return echoed.size() >= 5;
    }));
    EXPECT_EQ(echoed, bytes_of(std::string("ab") + '\0' + "cd"));
    EXPECT_EQ(breaks, (std::vector<bool>{false, false, true, false, false}));

    // Our DTR down is the program's DSR down: it ends, and so does the
    // emulator, which closes the connection: a lost carrier here.
    end->set_outputs({.dtr = false, .rts = true});
    EXPECT_TRUE(pump_until(*end, 20, [&] { return end->state() == SocketEnd::State::Closed; }))
        << emulator_log();
    EXPECT_EQ(end->inputs(), (ModemInputs{false, false, false, false}));
    EXPECT_TRUE(pump_until(*end, 10, [&] { return !emulator_running(); }));
}

TEST_F(DosboxEmulator, EchoesWhenTheEmulatorListens) {
    echo_through_the_emulator(Mode::EmulatorListens);
}

TEST_F(DosboxEmulator, EchoesWhenTheEmulatorConnects) {
    echo_through_the_emulator(Mode::EmulatorConnects);
}

TEST_F(DosboxEmulator, EchoesARawStreamInTransparentMode) {
    echo_through_the_emulator(Mode::Transparent);
}

}  // namespace
}  // namespace platform::line
