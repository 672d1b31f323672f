// The partial file's name holds the sender's name in hexadecimal, so that any
// name the sender gives maps to one plain, hidden name of its own. Its name
// ends in the length and CRC-32 of what it holds: it is renamed each time
// confirmed data have reached the disk, so that after any end, a kill too, a
// partial file is taken up only when it is exactly what this program left.
#include "receive/partial_files.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <vector>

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
using display::RECEIVE_DISK_ERROR;
using display::RECEIVE_NO_SYNC;
using link::link_block;

const std::string PARTIAL_PREFIX = std::string(OWN_NAME_PREFIX) + "-";
constexpr std::string_view PARTIAL_SUFFIX = ".part";
constexpr std::size_t CHECK_CHUNK_BYTES = 65536;

struct Record {
    int32_t length = 0;
    uint32_t crc = 0;
};

// Keeps the last two digits and pads with zero: 7 gives "07".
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

uint32_t crc_update(uint32_t crc, const char* bytes, std::size_t count) {
    return static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

uint32_t initial_crc() {
    return crc_update(0, nullptr, 0);
}

// The partial file's name for the identity `stem` holding `r`.
std::string name_with(const std::string& stem, const Record& r) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "-%" PRId32 "-%08" PRIx32, r.length, r.crc);
    return stem + tail + std::string(PARTIAL_SUFFIX);
}

bool all_of_set(std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
}

// What a partial file's name says it holds; false for a name of another form.
bool record_of(std::string_view name, Record& r) {
    if (!name.ends_with(PARTIAL_SUFFIX)) return false;
    name.remove_suffix(PARTIAL_SUFFIX.size());
    const std::size_t crc_dash = name.rfind('-');
    if (crc_dash == std::string_view::npos || crc_dash == 0) return false;
    const std::size_t length_dash = name.rfind('-', crc_dash - 1);
    if (length_dash == std::string_view::npos) return false;
    const std::string_view length = name.substr(length_dash + 1, crc_dash - length_dash - 1);
    const std::string_view crc = name.substr(crc_dash + 1);
    if (length.size() > 10 || !all_of_set(length, "0123456789") || crc.size() != 8 ||
        !all_of_set(crc, "0123456789abcdef")) {
        return false;
    }
    const unsigned long long value = std::stoull(std::string(length));
    if (value > INT32_MAX) return false;
    r.length = static_cast<int32_t>(value);
    r.crc = static_cast<uint32_t>(std::stoul(std::string(crc), nullptr, 16));
    return true;
}

// The CRC-32 of the file's first `length` bytes; false when they cannot be read.
bool crc_of_file(std::FILE* stream, int32_t length, uint32_t& crc) {
    std::vector<char> chunk(CHECK_CHUNK_BYTES);
    crc = initial_crc();
    if (!dos::seek_to(stream, 0)) return false;
    for (int32_t left = length; left > 0;) {
        const auto want = std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(left));
        if (std::fread(chunk.data(), 1, want, stream) != want) return false;
        crc = crc_update(crc, chunk.data(), want);
        left -= static_cast<int32_t>(want);
    }
    return true;
}

// A kept partial file opened without following links, a regular file of
// this user held for this process, whose length and CRC-32 are what its name
// records. None otherwise.
struct KeptPartial {
    std::FILE* stream = nullptr;
    Record recorded;

    KeptPartial(const std::string& directory, const std::string& name) {
        if (!record_of(name, recorded)) return;
        stream = dos::open_own_file(directory + name);
        uint32_t crc = 0;
        // Another receiver still writing it holds it.
        if (stream == nullptr || !dos::hold_file(stream) ||
            dos::file_length(stream) != recorded.length ||
            !crc_of_file(stream, recorded.length, crc) || crc != recorded.crc) {
            close();
        }
    }
    ~KeptPartial() { close(); }
    KeptPartial(const KeptPartial&) = delete;
    KeptPartial& operator=(const KeptPartial&) = delete;

    bool found() const { return stream != nullptr; }
    void close() {
        if (stream != nullptr) std::fclose(stream);
        stream = nullptr;
    }
    // Hands the stream over.
    void release() { stream = nullptr; }
};

// Removes a partial file that is this program's own, as it left it; anything
// else of such a name stays.
void remove_own_partial(const std::string& directory, const std::string& name) {
    if (KeptPartial(directory, name).found()) dos::delete_file(directory + name);
}

// The partial files' name before the record: what identifies the file.
std::string partial_stem() {
    const auto& rs = receiver_state;
    if (rs.announced_size <= 0 || !stamp_date_valid(rs.sender_stamp) ||
        !stamp_time_valid(rs.sender_stamp)) {
        return {};
    }
    return PARTIAL_PREFIX + hex_of(rs.remote_name) + "-" + std::to_string(rs.announced_size) + "-" +
           stamp_digits(rs.sender_stamp);
}

// Stores into the kept partial file from its recorded length.
bool reopen_partial(KeptPartial& kept, const std::string& path) {
    auto& rs = receiver_state;
    if (!kept.found() || kept.recorded.length == 0 || kept.recorded.length > rs.announced_size ||
        !dos::seek_to(kept.stream, kept.recorded.length)) {
        return false;
    }
    give_stream_buffer(kept.stream);
    std::fclose(link_block.open_stream);
    dos::delete_file(rs.written_name);
    link_block.open_stream = kept.stream;
    rs.written_name = path;
    rs.partial.active = true;
    rs.partial.stem = path.substr(0, path.size() - name_with("", kept.recorded).size());
    rs.partial.crc = kept.recorded.crc;
    rs.partial.committed = kept.recorded.length;
    rs.partial.named = kept.recorded.length;
    rs.partial.resumed_at = kept.recorded.length;
    rs.confirmed_offset = kept.recorded.length;
    rs.file_bytes_written = kept.recorded.length;
    kept.release();
    return true;
}

// Gives the new file its partial name, empty as yet; false when the name is
// taken (what is there is not this program's).
void become_partial(const std::string& stem) {
    auto& rs = receiver_state;
    const Record empty{0, initial_crc()};
    const std::string path = name_with(stem, empty);
    if (dos::rename_to_new_name(rs.written_name, path) != dos::RenameResult::Renamed) return;
    rs.written_name = path;
    rs.partial.active = true;
    rs.partial.stem = stem;
    rs.partial.crc = empty.crc;
}

// Writes held bytes to the disk and records them there.
bool write_held(std::FILE* stream, std::size_t count) {
    auto& p = receiver_state.partial;
    count = std::min(count, p.held.size());
    if (count == 0) return true;
    if (!dos::seek_to(stream, p.committed) || !dos::write_bytes(stream, p.held.data(), count) ||
        !dos::flush_stream(stream)) {
        return note_failure();
    }
    p.crc = crc_update(p.crc, p.held.data(), count);
    p.committed += static_cast<int32_t>(count);
    p.held.erase(0, count);
    // Never over a name another has: the name keeps the smaller part it
    // records, the part a failure keeps.
    const std::string renamed = name_with(p.stem, {p.committed, p.crc});
    auto& written = receiver_state.written_name;
    if (dos::rename_to_new_name(written, renamed) == dos::RenameResult::Renamed) {
        written = renamed;
        p.named = p.committed;
    }
    return true;
}

}  // namespace

int16_t take_partial_file() {
    auto& rs = receiver_state;
    if (!rs.partial.check_due) return RECEIVE_CONTINUE;
    rs.partial.check_due = false;
    const std::string name = partial_stem();
    // Only a file that has no data yet moves: what it holds would be unconfirmed.
    if (link_block.open_stream == nullptr || rs.file_bytes_written != 0 || name.empty()) {
        return RECEIVE_CONTINUE;
    }
    const std::string directory = partial_directory();
    dos::FindData found;
    for (bool more = dos::find_first(directory + name + "-*" + std::string(PARTIAL_SUFFIX),
                                     dos::attr::Hidden | dos::attr::ReadOnly, found);
         more; more = dos::find_next(found)) {
        KeptPartial kept(directory, found.name);
        if (reopen_partial(kept, directory + found.name)) {
            return request_restart(display::RECEIVE_EVENT_NONE) ? RECEIVE_CONTINUE
                                                                : RECEIVE_NO_SYNC;
        }
        // What a kill left before any data arrived.
        if (kept.found() && kept.recorded.length == 0) {
            kept.close();
            dos::delete_file(directory + found.name);
        }
    }
    // Held before it takes the name, so no other receiver can take it up; a
    // file that cannot be held is not this process's alone to write.
    if (!dos::hold_file(link_block.open_stream)) {
        note_failure();
        return request_cancel(file_failure_event()) ? RECEIVE_CONTINUE : RECEIVE_DISK_ERROR;
    }
    become_partial(directory + name);
    return RECEIVE_CONTINUE;
}

// Bytes wait in held until confirmed_offset passes them, so the file on disk grows only by
// confirmed data. Returns the byte, or -1 when writing fails.
int write_partial_byte(int byte) {
    auto& rs = receiver_state;
    auto& p = rs.partial;
    const int32_t position = rs.file_bytes_written++;
    // A restart moved the write position back: what was held past it is gone.
    const auto wanted = static_cast<std::size_t>(std::max(0, position - p.committed));
    // With committed at 4096 and 1000 bytes held, a restart to 4608 cuts held to 512. This comes
    // before write_held(), which would otherwise store the stale bytes.
    if (p.held.size() > wanted) p.held.resize(wanted);
    if (rs.confirmed_offset > p.committed &&
        !write_held(link_block.open_stream,
                    static_cast<std::size_t>(rs.confirmed_offset - p.committed))) {
        return -1;
    }
    p.held += static_cast<char>(byte);
    return byte;
}

// With all set, the unconfirmed rest is written too; without it, writing stops at
// confirmed_offset.
bool commit_partial_data(std::FILE* stream, bool all) {
    auto& rs = receiver_state;
    auto& p = rs.partial;
    const int32_t end = all ? rs.file_bytes_written : rs.confirmed_offset;
    return write_held(stream, static_cast<std::size_t>(std::max(0, end - p.committed)));
}

void keep_partial_file(std::FILE* stream) {
    auto& rs = receiver_state;
    // What a failed write left in the buffer or past the part the name
    // records goes: that part is on the disk and stays.
    if (rs.file_failure != dos::FileError::None || !commit_partial_data(stream, false)) {
        dos::drop_unwritten(stream);
    }
    const bool cut = dos::set_file_length(stream, rs.partial.named);
    std::fclose(stream);
    if (!cut || rs.partial.named == 0) {
        dos::delete_file(rs.written_name);
        return;
    }
    remove_other_partials(rs.written_name);
}

void remove_other_partials(const std::string& except) {
    const std::string directory = partial_directory();
    const std::string pattern = directory + PARTIAL_PREFIX + hex_of(receiver_state.remote_name) +
                                "-*" + std::string(PARTIAL_SUFFIX);
    dos::FindData found;
    for (bool more = dos::find_first(pattern, dos::attr::Hidden | dos::attr::ReadOnly, found); more;
         more = dos::find_next(found)) {
        if (directory + found.name != except) remove_own_partial(directory, found.name);
    }
}

}  // namespace tarnwick::receive
