// DOS services on the host: environment, directory search, current directory,
// file length, date and time words, delete, and the free-memory figure.
// Streams are C stdio streams with buffers the caller sizes with setvbuf.
// Paths are host paths with '/'; matching of wildcards ignores case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace platform::dos {

// Environment variable lookup; none when the variable does not exist.
std::optional<std::string> env_lookup(const char* name);

namespace attr {  // DOS file attribute bits.
inline constexpr uint8_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, Volume = 0x08,
                         Directory = 0x10, Archive = 0x20;
}

struct FindState;  // the search in progress, owned by FindData

// One directory entry found by find_first / find_next.
struct FindData {
    std::string name;  // as it is on disk, no directory part
    uint8_t attributes = 0;
    uint32_t size = 0;          // low 32 bits of the length
    uint64_t length_bytes = 0;  // the whole length: a host file may pass 4 GiB
    uint16_t date = 0;          // DOS date word
    uint16_t time = 0;          // DOS time word
    std::shared_ptr<FindState> state;
};

// Find-first: the first entry matching `spec` (a path whose last component may
// hold DOS wildcards * and ?). As on DOS, ordinary files always match; hidden,
// system and directory entries only when their bits are in `attributes`.
// Wildcard patterns match names without regard to case; a last component
// without wildcards is looked up as that one name, without reading the
// directory (on this host its case counts). Returns false when nothing matches.
bool find_first(const std::string& spec, uint8_t attributes, FindData& found);
// Find-next: the next entry of the search that `found` holds; false at the end.
bool find_next(FindData& found);

// The current directory, or none when it cannot be determined.
std::optional<std::string> current_directory();

// A path by which the running program's own executable file can be opened
// for reading (the self-check reads it).
std::string executable_path();

// Why a file operation failed, as DOS tells it: a full disk and a name that
// exists apart from the rest.
enum class FileError : uint8_t { None, NoSpace, NameTaken, Other };
// The kind of the latest failure of the file operations below.
FileError last_file_error();

// Buffered stream writes and the seek; false when they fail.
bool put_byte(std::FILE* stream, int byte);
bool write_bytes(std::FILE* stream, const void* bytes, std::size_t count);
bool seek_to(std::FILE* stream, int64_t offset);
bool flush_stream(std::FILE* stream);
// Drops what the stream's buffer holds unwritten, so that a failed write is
// not tried again at the next flush or the close.
void drop_unwritten(std::FILE* stream);

// Creates a new file for writing raw bytes, never through an existing name (a
// symbolic link included). None when the name exists or it cannot be created.
std::FILE* create_new_file(const std::string& path);
// Opens an existing file for reading and writing raw bytes, only when the
// name itself (not a link) is a regular file of this user that has no other
// name. None otherwise.
std::FILE* open_own_file(const std::string& path);

enum class PathKind { Missing, Directory, File, Other };
// What a path names: a directory, a regular file, something else (a device,
// a pipe, a socket), or nothing.
PathKind path_kind(const std::string& path);

// Length of an open stream's file in bytes, or -1.
int64_t file_length(std::FILE* stream);
// Cuts or extends an open stream's file (the stream must be flushed first).
bool set_file_length(std::FILE* stream, int64_t length);
// Deletes a file; false when it could not be deleted.
bool delete_file(const std::string& path);
// Renames a file, replacing `to` when it exists.
bool rename_file(const std::string& from, const std::string& to);

// Holds an open file for this process alone, as a DOS open with deny-write
// sharing does, until the stream is closed; false when another holds it.
bool hold_file(std::FILE* stream);
// Deletes a file that no other stream holds; false when it is held or could
// not be deleted.
bool delete_unless_held(const std::string& path);

enum class RenameResult { Renamed, NameTaken, Failed };
// Renames a file as DOS does: never over an existing entry, which gives
// NameTaken, also when that entry appears while the rename runs.
RenameResult rename_to_new_name(const std::string& from, const std::string& to);

// DOS date and time words of an open stream's file (local time, two-second
// resolution). Setting them sets the file's modification time.
bool get_file_date_time(std::FILE* stream, uint16_t& date, uint16_t& time);
bool set_file_date_time(std::FILE* stream, uint16_t date, uint16_t time);

// Free memory in bytes as DOS would report it: a fixed, ample figure that
// tests may lower with set_free_memory.
uint32_t free_memory();
void set_free_memory(uint32_t bytes);

// With this much the sender's file table gets all of its 30 places.
inline constexpr uint32_t DEFAULT_FREE_MEMORY_BYTES = 420000;

// Test hook: file operations that fail on purpose, as a full or failing
// disk makes them fail. Write stands for put_byte, write_bytes and
// flush_stream; Create for create_new_file.
enum class FileOperation : uint8_t { Write, SetLength, Seek, Hold, Create };
inline constexpr std::size_t FILE_OPERATION_KINDS = 5;
inline constexpr unsigned FAULT_FOR_GOOD = ~0u;

// Calls of one operation from the nth (counted from 1, from now) fail with
// `error`, `times` of them (FAULT_FOR_GOOD: every one after, as a full disk).
void arm_file_fault(FileOperation operation, unsigned nth, FileError error, unsigned times = 1);

struct FileFault {
    unsigned calls_before = 0;  // calls still to pass before the first failure
    unsigned failures = 0;      // failures still to come; 0: not armed
    FileError error = FileError::None;
};

// The DOS layer's own state; `dos_state = {};` puts it back as at start.
struct DosState {
    uint32_t free_memory_bytes = DEFAULT_FREE_MEMORY_BYTES;
    uint32_t directory_reads = 0;  // directories listed by find-first so far
    FileError last_error = FileError::None;
    FileFault faults[FILE_OPERATION_KINDS];
};
extern DosState dos_state;

}  // namespace platform::dos
