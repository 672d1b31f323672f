// File length, set length, delete and rename on host files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos/dos.h"

namespace platform::dos {

int64_t file_length(std::FILE* stream) {
    struct stat info {};
    if (stream == nullptr || fstat(fileno(stream), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool set_file_length(std::FILE* stream, int64_t length) {
    if (stream == nullptr || length < 0 || std::fflush(stream) != 0) return false;
    return ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
}

bool delete_file(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace platform::dos
