// Terminal key sequences decoded to DOS key codes. The sequences come from
// terminfo, with the common ANSI forms added, since a terminal sends the
// cursor keys in either form depending on its keypad mode. A lone Esc is told
// from the start of a sequence by waiting a moment for the rest.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/console_state.h"
#include "platform/console/keyboard.h"
#include "platform/console/terminfo.h"

namespace platform::console {

namespace {

struct NamedKey {
    const char* capability;
    int first;
    int second;
};

// Extended keys: function keys with 0, the grey keys with 224, as a PC BIOS
// reports them.
constexpr NamedKey named_keys[] = {
    {"kf1", 0, 59},     {"kf2", 0, 60},     {"kf3", 0, 61},     {"kf4", 0, 62},
    {"kf5", 0, 63},     {"kf6", 0, 64},     {"kf7", 0, 65},     {"kf8", 0, 66},
    {"kf9", 0, 67},     {"kf10", 0, 68},    {"kf11", 0, 133},   {"kf12", 0, 134},
    {"kcuu1", 224, 72}, {"kcud1", 224, 80}, {"kcub1", 224, 75}, {"kcuf1", 224, 77},
    {"khome", 224, 71}, {"kend", 224, 79},  {"kpp", 224, 73},   {"knp", 224, 81},
    {"kich1", 224, 82}, {"kdch1", 224, 83},
};

const KeySequence ansi_keys[] = {
    {"\x1b[A", 224, 72},  {"\x1b[B", 224, 80},  {"\x1b[D", 224, 75},  {"\x1b[C", 224, 77},
    {"\x1bOA", 224, 72},  {"\x1bOB", 224, 80},  {"\x1bOD", 224, 75},  {"\x1bOC", 224, 77},
    {"\x1b[H", 224, 71},  {"\x1b[F", 224, 79},  {"\x1bOH", 224, 71},  {"\x1bOF", 224, 79},
    {"\x1b[1~", 224, 71}, {"\x1b[4~", 224, 79}, {"\x1b[5~", 224, 73}, {"\x1b[6~", 224, 81},
    {"\x1b[2~", 224, 82}, {"\x1b[3~", 224, 83}, {"\x1bOP", 0, 59},    {"\x1bOQ", 0, 60},
    {"\x1bOR", 0, 61},    {"\x1bOS", 0, 62},    {"\x1b[11~", 0, 59},  {"\x1b[12~", 0, 60},
    {"\x1b[13~", 0, 61},  {"\x1b[14~", 0, 62},  {"\x1b[15~", 0, 63},  {"\x1b[17~", 0, 64},
    {"\x1b[18~", 0, 65},  {"\x1b[19~", 0, 66},  {"\x1b[20~", 0, 67},  {"\x1b[21~", 0, 68},
    {"\x1b[23~", 0, 133}, {"\x1b[24~", 0, 134}, {"\x1b[[A", 0, 59},   {"\x1b[[B", 0, 60},
    {"\x1b[[C", 0, 61},   {"\x1b[[D", 0, 62},   {"\x1b[[E", 0, 63},
};

bool starts_with(const std::deque<uint8_t>& bytes, const std::string& prefix) {
    if (bytes.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (bytes[i] != static_cast<uint8_t>(prefix[i])) return false;
    }
    return true;
}

bool is_prefix_of(const std::deque<uint8_t>& bytes, const std::string& sequence) {
    if (bytes.size() >= sequence.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != static_cast<uint8_t>(sequence[i])) return false;
    }
    return true;
}

int plain_key(uint8_t byte) {
    if (byte == 3) return KEY_ESC;  // Ctrl-C in raw mode
    if (byte == '\n' || byte == '\r') return KEY_ENTER;
    if (byte == 127) return 8;
    return byte;
}

// Length of an unknown escape sequence to drop (CSI ... final, SS3 x), 0 when
// it is not complete yet, -1 when the bytes are not a sequence at all.
int unknown_sequence_length(const std::deque<uint8_t>& bytes) {
    if (bytes.size() < 2) return -1;
    if (bytes[1] == 'O') return bytes.size() >= 3 ? 3 : 0;
    if (bytes[1] != '[') return -1;
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return static_cast<int>(i + 1);
    }
    return 0;
}

}  // namespace

void load_key_table() {
    auto& t = console_state.terminal;
    if (t.key_table_loaded) return;
    t.key_table_loaded = true;
    if (terminfo_load(t.screen_fd, t.terminfo)) {
        for (const auto& key : named_keys) {
            const char* s = terminfo_string(key.capability);
            if (s != nullptr && s[0] == '\x1b') t.key_table.push_back({s, key.first, key.second});
        }
    }
    for (const auto& key : ansi_keys)
        t.key_table.push_back(key);
}

bool terminal_read_bytes(int wait_ms) {
    const int fd = console_state.terminal.input_fd;
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0 || (p.revents & POLLIN) == 0) return false;
    uint8_t buffer[64];
    ssize_t n = 0;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    console_state.input_bytes.insert(console_state.input_bytes.end(), buffer, buffer + n);
    return true;
}

// Returns 1 when a key was decoded (or an unknown sequence dropped), 0 when
// the bytes may be the start of a sequence and more may still come.
int decode_key(std::deque<uint8_t>& bytes, std::deque<int>& keys, bool more_may_come) {
    if (bytes.empty()) return 0;
    if (bytes.front() != KEY_ESC) {
        keys.push_back(plain_key(bytes.front()));
        bytes.pop_front();
        return 1;
    }
    const KeySequence* best = nullptr;
    bool partial = false;
    for (const auto& key : console_state.terminal.key_table) {
        if (starts_with(bytes, key.bytes) && (!best || key.bytes.size() > best->bytes.size())) {
            best = &key;
        }
        if (is_prefix_of(bytes, key.bytes)) partial = true;
    }
    if (partial && more_may_come) return 0;
    if (best != nullptr) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(best->bytes.size()));
        keys.push_back(best->first);
        keys.push_back(best->second);
        return 1;
    }
    const int unknown = unknown_sequence_length(bytes);
    if (unknown == 0 && more_may_come) return 0;
    if (unknown > 0) {
        bytes.erase(bytes.begin(), bytes.begin() + unknown);
        return 1;
    }
    if (unknown == 0) {
        bytes.clear();
        return 1;
    }
    bytes.pop_front();
    keys.push_back(KEY_ESC);
    return 1;
}

}  // namespace platform::console
