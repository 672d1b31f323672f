// The host side of tarnwick-cable: the places where an end plugs into the
// cable ("cable:PATH", a Unix socket it listens on; "pty" or "pty:LINK", a
// pty whose slave any serial program can open), a wait on them and a stop
// request by signal. The tool itself (crossing, noise, pacing, statistics)
// knows nothing of the host but the clock of platform/line/host_clock.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/line/line_end.h"

namespace tarnwick::cable_tool {

using platform::line::LineFormat;
using platform::line::ModemInputs;
using platform::line::ModemOutputs;

struct WaitFd {
    int fd = -1;
    bool for_output = false;
};

class CableJoint {
public:
    // Opens a joint from its command-line form; null and why when it cannot.
    static std::unique_ptr<CableJoint> open(const std::string& name, std::string& why);
    virtual ~CableJoint() = default;

    // "cable /tmp/a.sock", "pty /dev/pts/7", "pty /dev/pts/7 at ./com1".
    virtual std::string description() const = 0;
    // Notices an end joining or leaving and reads what it sent, as long as
    // fewer than room data bytes wait in incoming().
    virtual void service(std::size_t room) = 0;
    virtual bool connected() const = 0;
    // The end's DTR, RTS and break; all down while nothing is joined.
    virtual ModemOutputs outputs() const = 0;
    // Gives the end data; the count it took now.
    virtual std::size_t deliver(std::span<const std::byte> bytes) = 0;
    // Tells the end its modem inputs (a pty has none to tell).
    virtual void set_inputs(const ModemInputs& inputs) = 0;
    // Tells the end that count of the bytes it sent have left the cable
    // (delivered or lost), so that it may send as many more.
    virtual void acknowledge(std::size_t count) { (void)count; }
    // Descriptors to wait on, and the longest wait before service() must
    // run anyway (-1: no limit).
    virtual void add_wait_fds(std::vector<WaitFd>& fds) const = 0;
    virtual int64_t max_wait_ns() const { return -1; }
    // The format the end last announced, where it can (a cable: end).
    virtual bool announced_format(LineFormat&) const { return false; }
    // The rate the cable paces at, told to each end that connects where the
    // joint can (a cable: end); 0 for an unpaced cable.
    virtual void set_line_rate(uint32_t speed_bps) { (void)speed_bps; }

    std::deque<std::byte>& incoming() { return m_incoming; }

protected:
    std::deque<std::byte> m_incoming;
    std::size_t m_room = 0;  // as the last service() was given
};

// Waits until one descriptor is ready or timeout_ns (-1: none) has passed.
void wait_for(const std::vector<WaitFd>& fds, int64_t timeout_ns);
// After this, SIGINT, SIGTERM and SIGHUP only set the stop request.
void catch_stop_signals();
bool stop_requested();

}  // namespace tarnwick::cable_tool
