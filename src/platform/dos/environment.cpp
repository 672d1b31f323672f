// Environment, current directory, the program's own file, and the free-memory
// figure.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"

namespace platform::dos {

DosState dos_state;

// A variable that is set but empty gives an empty string, not none.
std::optional<std::string> env_lookup(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> current_directory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE only means the buffer is too short, so it doubles: 256, 512, 1024. Other errors,
        // such as a removed directory, end the search.
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string executable_path() {
    // Linux resolves this link itself, whatever the current directory or the name the program was
    // started by.
    return "/proc/self/exe";
}

uint32_t free_memory() {
    return dos_state.free_memory_bytes;
}

void set_free_memory(uint32_t bytes) {
    dos_state.free_memory_bytes = bytes;
}

}  // namespace platform::dos
