// The cable tool's joints. A socket joint listens all along, so an end may
// leave and join again; a pty joint sees its slave opened and closed through
// the master's hang-up state.
#include "cable_joint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/line/cable_protocol.h"
#include "platform/line/fd_io.h"

namespace tarnwick::cable_tool {

using namespace platform::line;

namespace {

constexpr std::size_t READ_CHUNK_BYTES = 256;
// An unjoined pty cannot wake the wait; it is looked at this often.
constexpr int64_t PTY_LOOK_NS = 20'000'000;

bool same_inputs(const ModemInputs& a, const ModemInputs& b) {
    return a == b;
}

// Serves one end at a time over a framed byte stream. Outgoing frames queue in m_wire and leave
// through flush(), incoming ones pass through m_reader to take_frame(). The listener stays open
// throughout, so a later end can join once the present one has gone.
class SocketJoint final : public CableJoint {
public:
    SocketJoint(UniqueFd listener, std::string path)
        : m_listener(std::move(listener)), m_path(std::move(path)) {}
    // Closing a Unix socket leaves its name in the file system, so the path is removed here.
    ~SocketJoint() override { ::unlink(m_path.c_str()); }

    std::string description() const override { return "cable " + m_path; }
    bool connected() const override { return static_cast<bool>(m_connection); }
    ModemOutputs outputs() const override { return m_outputs; }

    void service(std::size_t room) override {
        m_room = room;
        if (!m_connection) accept_one();
        flush();
        // The connection is tested on each turn because read_some() can drop it. Room is compared
        // before a read, not within it, so the last chunk can carry m_incoming past room.
        while (m_connection && m_incoming.size() < room && read_some()) {
        }
    }

    std::size_t deliver(std::span<const std::byte> bytes) override {
        if (!m_connection) return 0;
        // The window limits what the end has been given but not yet acknowledged. With 10 bytes of
        // it left, an offer of 64 takes 10 and the caller keeps the other 54. The inner min keeps
        // the unsigned subtraction from wrapping.
        const std::size_t room =
            cable::DELIVERY_WINDOW_BYTES - std::min(cable::DELIVERY_WINDOW_BYTES, m_unacked);
        const std::size_t count = std::min(bytes.size(), room);
        if (count == 0) return 0;
        cable::append_data(m_wire, bytes.first(count));
        // Bytes count as taken once they are framed in m_wire, even when flush() can write only
        // some of them now.
        m_unacked += count;
        flush();
        return count;
    }

    void acknowledge(std::size_t count) override {
        if (!m_connection || count == 0) return;
        cable::append_ack(m_wire, count);
        flush();
    }

    void set_inputs(const ModemInputs& inputs) override {
        // Unchanged inputs are not sent again. m_inputs_sent is false after each accept, so a new
        // end gets its first report even when the values equal those its predecessor was told.
        if (!m_connection || (m_inputs_sent && same_inputs(inputs, m_inputs))) return;
        m_inputs = inputs;
        m_inputs_sent = true;
        cable::append_modem(m_wire, cable::encode_inputs(inputs));
        flush();
    }

    void add_wait_fds(std::vector<WaitFd>& fds) const override {
        if (!m_connection) {
            fds.push_back({m_listener.get(), false});
            return;
        }
        // Once m_incoming has reached room, service() reads nothing, so waiting for input then
        // would return at once over and over. Output is waited for only while frames are queued,
        // as a socket is writable most of the time.
        if (m_incoming.size() < m_room) fds.push_back({m_connection.get(), false});
        if (!m_wire.empty()) fds.push_back({m_connection.get(), true});
    }

    bool announced_format(LineFormat& format) const override {
        if (!m_has_format) return false;
        format = m_format;
        return true;
    }

    // Only stored here: accept_one() puts it on the wire, so it has to be set before an end
    // connects for that end to hear of it.
    void set_line_rate(uint32_t speed_bps) override { m_rate_bps = speed_bps; }

private:
    void accept_one() {
        int fd;
        do {
            fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        // The listener does not block, so having nobody waiting is the usual way to end here.
        if (fd < 0) return;
        m_connection.reset(fd);
        // Everything tied to the former stream starts afresh: a half-read frame would garble the
        // new end's first one, and old unacknowledged bytes would shrink its window for good.
        // Bytes already in m_incoming are left to cross the cable.
        m_reader = {};
        m_wire.clear();
        m_unacked = 0;
        m_outputs = {};
        m_inputs_sent = false;
        // The queue was just emptied, so the format is the first frame a new end receives. A rate
        // of 0 sends none.
        if (m_rate_bps > 0) cable::append_format(m_wire, {m_rate_bps, 8, Parity::None, 1});
    }

    // False when nothing more can be read now.
    bool read_some() {
        std::array<std::byte, READ_CHUNK_BYTES> chunk{};
        const IoResult result = read_fd(m_connection.get(), chunk);
        // The bytes are fed and their frames taken before a close is acted on, so data that
        // arrived together with the hang-up is kept. One chunk can complete several frames or
        // none.
        m_reader.feed(std::span(chunk.data(), result.count));
        while (const auto frame = m_reader.next())
            take_frame(*frame);
        if (result.closed) drop_connection();
        return result.count > 0;
    }

    void take_frame(const cable::Frame& frame) {
        if (frame.type == cable::FrameType::Data) {
            // A Modem frame whose payload is not exactly one byte matches no branch and is
            // ignored, as are frames of other types.
            m_incoming.insert(m_incoming.end(), frame.payload.begin(), frame.payload.end());
        } else if (frame.type == cable::FrameType::Modem && frame.payload.size() == 1) {
            m_outputs = cable::decode_outputs(static_cast<uint8_t>(frame.payload[0]));
        } else if (frame.type == cable::FrameType::Ack) {
            // Clamped so that an excessive count cannot wrap the unsigned value: 30 outstanding
            // and an acknowledgement of 50 leave 0.
            m_unacked -= std::min(m_unacked, cable::ack_count(frame.payload));
        } else if (frame.type == cable::FrameType::Format) {
            // A payload that does not decode leaves the last good format in force.
            if (auto format = cable::decode_format(frame.payload)) {
                m_format = *format;
                m_has_format = true;
            }
        }
    }

    void flush() {
        if (!m_connection || m_wire.empty()) return;
        // What could not be written stays in m_wire, and add_wait_fds() then asks for output
        // readiness.
        if (write_front(m_connection.get(), m_wire).closed) drop_connection();
    }

    // The end's modem lines stay as it left them, as a UART's do when the
    // program that drove it ends: only a new end changes them.
    void drop_connection() {
        m_connection.reset();
        // The queue may begin in the middle of a frame, which would mean nothing to the next end.
        m_wire.clear();
    }

    UniqueFd m_listener;
    std::string m_path;
    UniqueFd m_connection;
    cable::FrameReader m_reader;
    std::vector<std::byte> m_wire;
    std::size_t m_unacked = 0;  // delivered, not yet taken by the end's UART
    ModemOutputs m_outputs{};
    ModemInputs m_inputs{};
    bool m_inputs_sent = false;
    LineFormat m_format{};
    bool m_has_format = false;
    uint32_t m_rate_bps = 0;
};

// Passes plain bytes without frames, acknowledgements or modem reports. Whether an end is there is
// worked out afresh at each service() and corrected when a read or write finds the pty closed.
class PtyJoint final : public CableJoint {
public:
    PtyJoint(UniqueFd master, std::string slave, std::string link)
        : m_master(std::move(master)), m_slave(std::move(slave)), m_link(std::move(link)) {}
    ~PtyJoint() override {
        if (!m_link.empty()) ::unlink(m_link.c_str());
    }

    std::string description() const override {
        return "pty " + m_slave + (m_link.empty() ? "" : " at " + m_link);
    }
    bool connected() const override { return m_joined; }
    // A pty has no modem lines: an open slave counts as DTR and RTS raised.
    // Nor does it say what its reader has taken: what the cable hands over
    // waits in the host's pty buffer.
    ModemOutputs outputs() const override { return {m_joined, m_joined, false}; }

    void service(std::size_t room) override {
        m_room = room;
        // No event is asked for, so what remains to be reported is the hang-up state that marks a
        // closed slave.
        m_joined = !fd_ready(m_master.get(), 0);
        while (m_joined && m_incoming.size() < room) {
            std::array<std::byte, READ_CHUNK_BYTES> chunk{};
            // One read is limited to room, not to the room left: with room 100 and 90 bytes
            // waiting, up to 100 more may come in.
            const IoResult result =
                read_fd(m_master.get(), std::span(chunk.data(), std::min(chunk.size(), room)));
            m_incoming.insert(m_incoming.end(), chunk.begin(),
                              chunk.begin() + static_cast<std::ptrdiff_t>(result.count));
            if (result.closed) m_joined = false;
            if (result.count == 0) break;
        }
    }

    std::size_t deliver(std::span<const std::byte> bytes) override {
        if (!m_joined) return 0;
        const IoResult result = write_fd(m_master.get(), bytes);
        if (result.closed) m_joined = false;
        return result.count;
    }

    void set_inputs(const ModemInputs&) override {}

    void add_wait_fds(std::vector<WaitFd>& fds) const override {
        // Input the cable has no room for would only end the wait at once.
        if (m_joined && m_incoming.size() < m_room) fds.push_back({m_master.get(), false});
    }
    // While the slave is closed add_wait_fds() offers no descriptor, so only this limit brings
    // service() round to notice an opening.
    int64_t max_wait_ns() const override { return m_joined ? -1 : PTY_LOOK_NS; }

private:
    UniqueFd m_master;
    std::string m_slave;
    std::string m_link;
    bool m_joined = false;
};

std::unique_ptr<CableJoint> open_socket_joint(const std::string& path, std::string& why) {
    sockaddr_un address{};
    // The terminating zero must fit as well, because the copy below takes size() + 1 bytes.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        why = "socket path \"" + path + "\" is empty or too long";
        return nullptr;
    }
    // lstat does not follow links, and only a socket is removed. Another kind of file at the path
    // stays, and bind then fails with its reason in why.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(path.c_str());  // left behind by an earlier cable
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 1) != 0) {
        why = "cannot listen on " + path + ": " + errno_text();
        return nullptr;
    }
    return std::make_unique<SocketJoint>(std::move(fd), path);
}

std::unique_ptr<CableJoint> open_pty_joint(const std::string& link, std::string& why) {
    // O_NOCTTY keeps the pty from becoming the tool's controlling terminal. The slave cannot be
    // opened until grantpt and unlockpt have succeeded.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        why = "cannot make a pty: " + errno_text();
        return nullptr;
    }
    set_nonblocking(master.get());
    // ptsname returns storage that a later call may overwrite; PtyJoint keeps the name as its own
    // string.
    const char* slave = ::ptsname(master.get());
    termios settings{};
    if (slave == nullptr || ::tcgetattr(master.get(), &settings) != 0) {
        why = "cannot set up the pty: " + errno_text();
        return nullptr;
    }
    ::cfmakeraw(&settings);  // whoever opens the slave finds it raw
    ::tcsetattr(master.get(), TCSANOW, &settings);
    if (!link.empty()) {
        // Only a symbolic link is replaced. Any other file at that place makes symlink fail, so it
        // is never overwritten.
        struct stat existing {};
        if (::lstat(link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
            ::unlink(link.c_str());
        if (::symlink(slave, link.c_str()) != 0) {
            why = "cannot link " + link + " to " + slave + ": " + errno_text();
            return nullptr;
        }
    }
    return std::make_unique<PtyJoint>(std::move(master), slave, link);
}

// Set by the stop signals' handler.
volatile sig_atomic_t stop_signalled = 0;

// Does nothing but set the flag, since little else is allowed inside a signal handler.
void on_stop_signal(int) {
    stop_signalled = 1;
}

}  // namespace

std::unique_ptr<CableJoint> CableJoint::open(const std::string& name, std::string& why) {
    // A write to an end that has just gone must come back as an error, which drops the connection,
    // instead of ending the process by SIGPIPE.
    ignore_sigpipe();
    // Six characters are the prefix: "cable:/tmp/a.sock" opens "/tmp/a.sock". A bare "cable:"
    // passes an empty path, which open_socket_joint() refuses, while a bare "pty:" falls through
    // to the message below.
    if (name.rfind("cable:", 0) == 0) return open_socket_joint(name.substr(6), why);
    if (name == "pty") return open_pty_joint("", why);
    if (name.rfind("pty:", 0) == 0 && name.size() > 4) return open_pty_joint(name.substr(4), why);
    why = "\"" + name + "\" is not cable:PATH, pty or pty:LINK";
    return nullptr;
}

// Reports nothing about which descriptor became ready or whether a signal cut the wait short, so
// the caller has to service its joints and check stop_requested() afterwards.
void wait_for(const std::vector<WaitFd>& fds, int64_t timeout_ns) {
    std::vector<pollfd> entries;
    for (const WaitFd& w : fds)
        entries.push_back({w.fd, static_cast<short>(w.for_output ? POLLOUT : POLLIN), 0});
    timespec timeout{};
    // Splits into whole seconds and the rest: 1,500,000,000 ns becomes 1 s and 500,000,000 ns. A
    // negative timeout is split too, but ppoll then gets a null pointer and the result goes
    // unused.
    timeout.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
    ::ppoll(entries.data(), entries.size(), timeout_ns < 0 ? nullptr : &timeout, nullptr);
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

// The flag is never cleared, so once a stop signal has come this stays true.
bool stop_requested() {
    return stop_signalled != 0;
}

}  // namespace tarnwick::cable_tool
