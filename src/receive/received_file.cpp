// Received files: creating the file, the byte sinks, and completing it. The
// file is written under a hidden temporary name and named only when complete
// (file_placement.h), so a failed transfer leaves no file and an existing
// file that may be overwritten untouched.
#include <cstdio>
#include <string>

#include "display/receive_status.h"
#include "link/byte_slots.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "receive/file_placement.h"
#include "receive/local_names.h"
#include "receive/partial_files.h"
#include "receive/receiver.h"
#include "receive/time_stamp.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace tarnwick::receive {

namespace {

namespace dos = platform::dos;

// Completion code of a file closed with a given receiver event as its reason.
constexpr int16_t COMPLETION_CODES[] = {0, 4, 6, 5, 4,  7,  0,  1,  2, 5,
                                        4, 3, 8, 9, 10, 11, 16, 17, 21};
constexpr int16_t CODE_UNRECOVERABLE = 6;
constexpr int16_t CODE_FILE_ERROR = 7;
constexpr int16_t CODE_NO_SPACE = 9;
constexpr uint32_t BUFFER_RESERVE_BYTES = 1024;

// The completion code of a file whose write, seek or length change failed.
int16_t failure_code() {
    const auto failure = receiver_state.file_failure;
    return failure == dos::FileError::NoSpace ? CODE_NO_SPACE : CODE_FILE_ERROR;
}

// A file that could not be completed for want of space: the panel and the
// closing box say so.
void say_no_space() {
    auto& rs = receiver_state;
    if (rs.end_reason == 0) rs.end_reason = display::RECEIVE_EVENT_NOT_ENOUGH_SPACE;
    display::set_receive_event(display::RECEIVE_EVENT_NOT_ENOUGH_SPACE);
}

int16_t completion_code(int16_t reason) {
    if (reason < 0 || reason >= static_cast<int16_t>(std::size(COMPLETION_CODES))) {
        return CODE_FILE_ERROR;
    }
    return COMPLETION_CODES[reason];
}

// The first name of the new file: the destination file itself, or the
// destination directory followed by the sender's name made safe.
bool first_local_name(std::string& name) {
    const std::string& receive_path = settings::program_settings.receive_path;
    auto& rs = receiver_state;
    if (rs.destination_is_file) {
        if (rs.destination_file_taken || receive_path.empty()) return false;
        name = receive_path;
        rs.destination_file_taken = true;
        return true;
    }
    name = receive_path + safe_file_name(rs.remote_name);
    return true;
}

std::FILE* create_received_file(std::string name) {
    auto& rs = receiver_state;
    if (!choose_local_name(name, rs.name_plan)) return nullptr;
    rs.local_name = name;
    std::FILE* stream = create_temporary(name, rs.written_name);
    if (stream == nullptr) {
        rs.written_name.clear();
        note_failure();
    }
    return stream;
}

// The sender's name with every byte a log reader's terminal could act on
// replaced, so that it cannot forge or garble log lines.
std::string printable_name(std::string_view remote) {
    std::string text(remote);
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!link::is_printable(byte)) c = '?';
    }
    return text;
}

void stamp_file(std::FILE* stream, const FileStamp& stamp) {
    if (!stamp_date_valid(stamp) && !stamp_time_valid(stamp)) return;
    uint16_t date = 0;
    uint16_t time = 0;
    if (!dos::get_file_date_time(stream, date, time)) return;
    if (stamp_date_valid(stamp)) date = dos_date_word(stamp);
    if (stamp_time_valid(stamp)) time = dos_time_word(stamp);
    dos::set_file_date_time(stream, date, time);
}

}  // namespace

void give_stream_buffer(std::FILE* stream) {
    const uint32_t free_bytes = dos::free_memory();
    if (free_bytes > STREAM_BUFFER_BYTES + BUFFER_RESERVE_BYTES) {
        std::setvbuf(stream, nullptr, _IOFBF, STREAM_BUFFER_BYTES);
    } else if (free_bytes > BUFFER_RESERVE_BYTES) {
        std::setvbuf(stream, nullptr, _IOFBF, free_bytes - BUFFER_RESERVE_BYTES);
    } else {
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
}

int16_t file_failure_event() {
    return receiver_state.file_failure == dos::FileError::NoSpace
               ? display::RECEIVE_EVENT_NOT_ENOUGH_SPACE
               : display::RECEIVE_EVENT_FILE_ERROR;
}

bool note_failure() {
    auto& failure = receiver_state.file_failure;
    if (failure == dos::FileError::None) failure = dos::last_file_error();
    if (failure == dos::FileError::None) failure = dos::FileError::Other;
    return false;
}

int write_file_byte(int byte) {
    auto& rs = receiver_state;
    if (rs.file_failure != dos::FileError::None) return -1;
    if (rs.partial.active) return write_partial_byte(byte);
    ++rs.file_bytes_written;
    std::FILE* stream = link::link_block.open_stream;
    if (stream == nullptr || !dos::put_byte(stream, byte)) {
        note_failure();
        return -1;
    }
    return byte;
}

int discard_byte(int byte) {
    return byte;
}

bool write_file_run(const uint8_t* bytes, std::size_t length) {
    if (receiver_state.file_failure != dos::FileError::None) return false;
    // A partial file holds back what is not yet confirmed, byte by byte.
    if (receiver_state.partial.active) {
        for (std::size_t i = 0; i < length; ++i) {
            if (write_partial_byte(bytes[i]) == -1) return false;
        }
        return true;
    }
    receiver_state.file_bytes_written += static_cast<int32_t>(length);
    std::FILE* stream = link::link_block.open_stream;
    return (stream != nullptr && dos::write_bytes(stream, bytes, length)) || note_failure();
}

compress::OutputRun run_form_of(link::SinkOperation sink) {
    return sink == write_file_byte ? write_file_run : nullptr;
}

int16_t open_received_file() {
    std::string name;
    receiver_state.file_failure = dos::FileError::None;
    if (!first_local_name(name)) return -1;
    std::FILE* stream = create_received_file(name);
    if (stream == nullptr) return -1;
    give_stream_buffer(stream);
    link::link_block.open_stream = stream;
    receiver_state.partial = {};
    receiver_state.partial.check_due = settings::program_settings.resume_enabled != 0;
    return 0;
}

int16_t close_received_file(int16_t reason) {
    auto& rs = receiver_state;
    auto& lb = link::link_block;
    display::show_receive_progress(display::PROGRESS_FILE_END);
    lb.bytes_before_file += rs.file_bytes_written;
    lb.sizes_before_file = link::figure_plus(
        lb.sizes_before_file, rs.announced_size != -1 ? rs.announced_size : rs.file_bytes_written);
    int16_t completed = 0;
    if (lb.open_stream != nullptr) {
        const bool stamped = settings::program_settings.timestamp_enabled != 0;
        completed =
            finish_received_file(lb.open_stream, completion_code(reason), rs.remote_name,
                                 rs.file_bytes_written, stamped ? &rs.sender_stamp : nullptr);
        rs.written_name.clear();
    }
    rs.files_completed = static_cast<int16_t>(rs.files_completed + completed);
    lb.open_stream = nullptr;
    rs.file_bytes_written = 0;
    rs.decompressing = 0;
    rs.partial = {};
    rs.file_failure = dos::FileError::None;
    link::byte_sink = discard_byte;
    return completed;
}

void abandon_received_file(int16_t reason) {
    auto& rs = receiver_state;
    auto& lb = link::link_block;
    if (lb.open_stream == nullptr) return;
    const int16_t code = completion_code(reason);
    finish_received_file(lb.open_stream, code != 0 ? code : CODE_UNRECOVERABLE, rs.remote_name,
                         rs.file_bytes_written, nullptr);
    lb.open_stream = nullptr;
}

void log_refused_file(int16_t reason) {
    settings::log_entry(settings::LOG_RECEIVED, printable_name(receiver_state.remote_name), "",
                        completion_code(reason));
}

int16_t finish_received_file(std::FILE* stream, int16_t code, std::string_view remote,
                             int32_t length, const FileStamp* stamp) {
    auto& rs = receiver_state;
    const bool partial = rs.partial.active;
    if (code == 0 && rs.file_failure != dos::FileError::None) code = failure_code();
    if (code == 0) {
        // The length cut drops what an earlier pass wrote past a restart
        // point: a file it cannot cut holds those bytes.
        if ((partial && !commit_partial_data(stream, true)) || !dos::flush_stream(stream) ||
            !dos::set_file_length(stream, length)) {
            note_failure();
            code = failure_code();
            if (code == CODE_NO_SPACE) say_no_space();
        } else if (stamp != nullptr) {
            stamp_file(stream, *stamp);
        }
    }
    if (code != 0 && partial) {
        keep_partial_file(stream);
    } else {
        if (std::fclose(stream) != 0 && code == 0) code = CODE_FILE_ERROR;
        if (code == 0 && !place_completed_file(rs.written_name, rs.local_name, rs.name_plan)) {
            code = CODE_FILE_ERROR;
        }
    }
    settings::log_entry(settings::LOG_RECEIVED, printable_name(remote), rs.local_name, code,
                        length);
    if (rs.partial.resumed_at > 0) settings::log_resumed_at(rs.partial.resumed_at);
    if (link::link_block.use_crc == 0) settings::log_checked_by_sums();
    // A partial file that could not take its name still holds confirmed data.
    if (code != 0 && !partial) dos::delete_file(rs.written_name);
    if (code == 0 && settings::program_settings.resume_enabled) remove_other_partials({});
    return code == 0 ? 1 : 0;
}

}  // namespace tarnwick::receive
