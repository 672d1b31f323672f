// The partial file's name holds the sender's name in hexadecimal, so that any
// name the sender gives maps to one plain, hidden name of its own.
#include "receive/partial_files.h"

#include <algorithm>

#include "display/transfer_codes.h"
#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "receive/hex_text.h"
#include "receive/local_names.h"
#include "receive/receiver.h"
#include "receive/time_stamp.h"
#include "settings/settings.h"

namespace tarnwick::receive {

namespace {

namespace dos = platform::dos;
using display::RECEIVE_CONTINUE;
using display::RECEIVE_NO_SYNC;
using link::link_block;

constexpr const char* PARTIAL_PREFIX = ".tarnwick-";
constexpr const char* PARTIAL_SUFFIX = ".part";

std::string two_digits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

std::string stamp_digits(const FileStamp& s) {
    return std::to_string(s.year) + two_digits(s.month) + two_digits(s.day) + two_digits(s.hour) +
           two_digits(s.minute) + two_digits(s.second);
}

std::string partial_directory() {
    return std::string(directory_part(receiver_state.local_name));
}

// Stores into the kept partial file at `path` from its length `kept`.
bool reopen_partial(const std::string& path, int32_t kept) {
    auto& rs = receiver_state;
    std::FILE* stream = std::fopen(path.c_str(), "r+b");
    if (stream == nullptr) return false;
    // Another receiver still writing it holds it.
    if (!dos::hold_file(stream) || std::fseek(stream, kept, SEEK_SET) != 0) {
        std::fclose(stream);
        return false;
    }
    give_stream_buffer(stream);
    std::fclose(link_block.open_stream);
    dos::delete_file(rs.written_name);
    link_block.open_stream = stream;
    rs.written_name = path;
    rs.partial.active = true;
    rs.partial.committed = kept;
    rs.partial.resumed_at = kept;
    rs.confirmed_offset = kept;
    rs.file_bytes_written = kept;
    return true;
}

// A kept partial file of this identity with data that fit the file: its length.
int32_t kept_length(const std::string& path) {
    dos::FindData found;
    if (!dos::find_first(path, dos::attr::Hidden | dos::attr::ReadOnly, found)) return 0;
    if (found.length_bytes > static_cast<uint64_t>(receiver_state.announced_size)) {
        dos::delete_unless_held(path);
        return 0;
    }
    return static_cast<int32_t>(found.length_bytes);
}

bool write_held(std::FILE* stream, std::size_t count) {
    auto& p = receiver_state.partial;
    count = std::min(count, p.held.size());
    if (count == 0) return true;
    if (std::fseek(stream, p.committed, SEEK_SET) != 0 ||
        std::fwrite(p.held.data(), 1, count, stream) != count) {
        return false;
    }
    p.held.erase(0, count);
    p.committed += static_cast<int32_t>(count);
    return true;
}

}  // namespace

std::string partial_file_name() {
    const auto& rs = receiver_state;
    if (rs.announced_size <= 0 || !stamp_date_valid(rs.sender_stamp) ||
        !stamp_time_valid(rs.sender_stamp)) {
        return {};
    }
    return PARTIAL_PREFIX + hex_of(rs.remote_name) + "-" + std::to_string(rs.announced_size) + "-" +
           stamp_digits(rs.sender_stamp) + PARTIAL_SUFFIX;
}

int16_t take_partial_file() {
    auto& rs = receiver_state;
    if (!rs.partial.check_due) return RECEIVE_CONTINUE;
    rs.partial.check_due = false;
    const std::string name = partial_file_name();
    // Only a file that has no data yet moves: what it holds would be unconfirmed.
    if (link_block.open_stream == nullptr || rs.file_bytes_written != 0 || name.empty()) {
        return RECEIVE_CONTINUE;
    }
    const std::string path = partial_directory() + name;
    const int32_t kept = kept_length(path);
    if (kept > 0 && reopen_partial(path, kept)) {
        return request_restart(display::RECEIVE_EVENT_NONE) ? RECEIVE_CONTINUE : RECEIVE_NO_SYNC;
    }
    if (kept == 0) dos::delete_unless_held(path);
    // Held before it takes the name, so no other receiver can take it up.
    dos::hold_file(link_block.open_stream);
    if (dos::rename_to_new_name(rs.written_name, path) == dos::RenameResult::Renamed) {
        rs.written_name = path;
        rs.partial.active = true;
    }
    return RECEIVE_CONTINUE;
}

int write_partial_byte(int byte) {
    auto& rs = receiver_state;
    auto& p = rs.partial;
    const int32_t position = rs.file_bytes_written++;
    // A restart moved the write position back: what was held past it is gone.
    const auto wanted = static_cast<std::size_t>(std::max(0, position - p.committed));
    if (p.held.size() > wanted) p.held.resize(wanted);
    if (rs.confirmed_offset > p.committed &&
        !write_held(link_block.open_stream,
                    static_cast<std::size_t>(rs.confirmed_offset - p.committed))) {
        return -1;
    }
    p.held += static_cast<char>(byte);
    return byte;
}

bool commit_partial_data(std::FILE* stream, bool all) {
    auto& rs = receiver_state;
    auto& p = rs.partial;
    const int32_t end = all ? rs.file_bytes_written : rs.confirmed_offset;
    return write_held(stream, static_cast<std::size_t>(std::max(0, end - p.committed)));
}

void keep_partial_file(std::FILE* stream) {
    auto& rs = receiver_state;
    const bool written = commit_partial_data(stream, false) && std::fflush(stream) == 0 &&
                         dos::set_file_length(stream, rs.partial.committed);
    std::fclose(stream);
    if (!written || rs.partial.committed == 0) {
        dos::delete_file(rs.written_name);
        return;
    }
    remove_other_partials(rs.written_name);
}

void remove_other_partials(const std::string& except) {
    const std::string directory = partial_directory();
    const std::string pattern =
        directory + PARTIAL_PREFIX + hex_of(receiver_state.remote_name) + "-*" + PARTIAL_SUFFIX;
    dos::FindData found;
    for (bool more = dos::find_first(pattern, dos::attr::Hidden | dos::attr::ReadOnly, found); more;
         more = dos::find_next(found)) {
        const std::string path = directory + found.name;
        if (path != except) dos::delete_unless_held(path);
    }
}

}  // namespace tarnwick::receive
