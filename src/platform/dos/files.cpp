// File length, set length, delete and rename on host files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/file_faults.h"

namespace platform::dos {

int64_t file_length(std::FILE* stream) {
    struct stat info {};
    if (stream == nullptr || fstat(fileno(stream), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool set_file_length(std::FILE* stream, int64_t length) {
    if (stream == nullptr || length < 0 || fault_due(FileOperation::SetLength)) return false;
    return record_outcome(std::fflush(stream) == 0 &&
                          ftruncate(fileno(stream), static_cast<off_t>(length)) == 0);
}

bool delete_file(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// An advisory lock on the open file: it follows the file through renames and
// ends with the last descriptor, also when the process is killed.
bool hold_file(std::FILE* stream) {
    if (stream == nullptr || fault_due(FileOperation::Hold)) return false;
    return record_outcome(flock(fileno(stream), LOCK_EX | LOCK_NB) == 0);
}

bool delete_unless_held(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool deleted = flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0;
    close(fd);
    return deleted;
}

// A file system without the no-replace rename still gives a new link that
// fails on an existing name; the old name is then removed.
RenameResult rename_to_new_name(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return RenameResult::Renamed;
    }
    if (errno == EEXIST) return RenameResult::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return RenameResult::Failed;
    if (link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? RenameResult::NameTaken : RenameResult::Failed;
    }
    unlink(from.c_str());
    return RenameResult::Renamed;
}

}  // namespace platform::dos
