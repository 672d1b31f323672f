// Buffered stream writes, the seek, and the opens that never follow a link.
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/dos/file_faults.h"

namespace platform::dos {

namespace {

// A file-size limit (ulimit -f) otherwise kills the process at the write
// that passes it; as a failed write the file is cancelled and logged.
void size_limit_fails_writes() {
    static const bool ignored = ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

}  // namespace

bool put_byte(std::FILE* stream, int byte) {
    if (fault_due(FileOperation::Write)) return false;
    return record_outcome(std::fputc(byte, stream) != EOF);
}

bool write_bytes(std::FILE* stream, const void* bytes, std::size_t count) {
    if (fault_due(FileOperation::Write)) return false;
    return record_outcome(std::fwrite(bytes, 1, count, stream) == count);
}

bool seek_to(std::FILE* stream, int64_t offset) {
    if (fault_due(FileOperation::Seek)) return false;
    return record_outcome(fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0);
}

bool flush_stream(std::FILE* stream) {
    if (fault_due(FileOperation::Write)) return false;
    return record_outcome(std::fflush(stream) == 0);
}

void drop_unwritten(std::FILE* stream) {
    __fpurge(stream);
}

std::FILE* create_new_file(const std::string& path) {
    if (fault_due(FileOperation::Create)) return nullptr;
    size_limit_fails_writes();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (!record_outcome(fd >= 0)) return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) close(fd);
    return stream;
}

std::FILE* open_own_file(const std::string& path) {
    size_limit_fails_writes();
    // Not blocking: the name may be a pipe or a device, refused below.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    // A second name could be a hard link from outside the directory.
    const bool own = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                     info.st_nlink == 1;
    std::FILE* stream = own ? fdopen(fd, "r+b") : nullptr;
    if (stream == nullptr) close(fd);
    return stream;
}

PathKind path_kind(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return PathKind::Missing;
    if (S_ISDIR(info.st_mode)) return PathKind::Directory;
    return S_ISREG(info.st_mode) ? PathKind::File : PathKind::Other;
}

}  // namespace platform::dos
