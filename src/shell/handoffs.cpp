// The RECEIVE and SEND hand-offs. The exit status is the sides' business;
// their result codes are not used here.
#include "shell/handoffs.h"

#include "platform/dos/dos.h"
#include "receive/receive_files.h"
#include "send/send_files.h"
#include "settings/settings.h"
#include "shell/file_specs.h"

namespace tarnwick::shell {

namespace {

// An existing directory as find-first reports one: the entry found must carry
// the directory bit.
bool names_directory(const std::string& path) {
    platform::dos::FindData found;
    return platform::dos::find_first(path, platform::dos::attr::Directory, found) &&
           (found.attributes & platform::dos::attr::Directory) != 0;
}

bool has_wildcard(const std::string& destination) {
    return destination.find_first_of("?*") != std::string::npos;
}

// A destination written with a trailing separator names a directory.
bool written_as_directory(const std::string& destination) {
    return !destination.empty() && destination.back() == '/';
}

// The directory a destination written as one names: the root, or the path
// without its trailing separators.
bool directory_exists(const std::string& destination) {
    const auto last = destination.find_last_not_of('/');
    if (last == std::string::npos) return true;
    return names_directory(destination.substr(0, last + 1));
}

}  // namespace

void check_receive_destination(const std::string& destination) {
    if (has_wildcard(destination)) return;
    if (written_as_directory(destination)) {
        if (!directory_exists(destination)) {
            settings::fatal_error("Cannot receive to %s: no such directory", destination.c_str());
        }
        return;
    }
    namespace dos = platform::dos;
    const auto slash = destination.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string directory = destination.substr(0, slash);
        const dos::PathKind kind = dos::path_kind(directory);
        if (kind == dos::PathKind::File || kind == dos::PathKind::Other) {
            settings::fatal_error("Cannot receive to %s: %s is not a directory",
                                  destination.c_str(), directory.c_str());
        }
    }
    // A device, a pipe or a socket would take the files' bytes, or a name in /dev.
    if (dos::path_kind(destination) == dos::PathKind::Other) {
        settings::fatal_error("Cannot receive to %s: not a directory or a regular file",
                              destination.c_str());
    }
}

void prepare_receive(const std::string& destination, int16_t overwrite) {
    settings::program_settings.receive_path_is_file = 1;
    settings::program_settings.receive_path = destination;
    settings::program_settings.overwrite_enabled = overwrite;
    if (has_wildcard(destination)) {
        settings::fatal_error("Cannot use receive to %s", destination.c_str());
    }
    if (written_as_directory(destination) || names_directory(destination)) {
        settings::program_settings.receive_path_is_file = 0;
        if (destination.back() != '/') settings::program_settings.receive_path += '/';
    }
}

void run_receive(const std::string& destination, int16_t overwrite) {
    prepare_receive(destination, overwrite);
    receive::receive_files(settings::program_settings.receive_path_is_file);
}

void run_send(const Settings& settings) {
    send::send_paths_begin(file_spec_list.send_specs, file_spec_list.counted);
    send::send_files(settings.send_file_count, settings.send_total_bytes);
}

}  // namespace tarnwick::shell
