// The item loop: every item is an option (it has a colon) or the command, and
// the command takes all the items after it.
#include "shell/options.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "shell/file_specs.h"
#include "shell/item_reader.h"

namespace tarnwick::shell {

namespace {

std::string upper_case(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A leading part of `word`, one letter at least.
bool abbreviates(const std::string& given, std::string_view word) {
    return !given.empty() && given.size() <= word.size() && word.substr(0, given.size()) == given;
}

void receive_command(Settings& settings) {
    if (next_item() == 0) {
        // The whole directory, however long: the host has no 64-character limit.
        settings.receive_to = platform::dos::current_directory();
        return;
    }
    settings.receive_to = item_reader.item;
    if (next_item() != 0)
        settings::fatal_error("Only one destination may be specified for receive");
}

void send_command(Settings& settings) {
    if (next_item() == 0) settings::fatal_error("No send files specified");
    collect_send_specs(settings);
}

void apply_command(Settings& settings, const std::string& upper, bool commands_allowed,
                   const char* place) {
    if (!commands_allowed) settings::fatal_error("Only options are allowed in %s", place);
    if (abbreviates(upper, "RECEIVE")) {
        receive_command(settings);
    } else if (abbreviates(upper, "SEND")) {
        send_command(settings);
    } else {
        settings::fatal_error("Unrecognized command: %s", upper.c_str());
    }
}

}  // namespace

void item_error(const char* place, const std::string& item, const char* message) {
    std::printf("Error in %s item: %s\n", place, item.c_str());
    settings::fatal_error("%s", message);
}

void parse_items(Settings& settings, std::vector<std::string> items, bool commands_allowed,
                 const char* place) {
    items_begin(std::move(items));
    while (next_item() != 0) {
        const std::string as_read = item_reader.item;
        const std::string upper = upper_case(as_read);
        const std::size_t colon = upper.find(':');
        if (colon != std::string::npos) {
            apply_option(settings, upper, as_read, colon, place);
            continue;
        }
        // The command has used up every item after it.
        apply_command(settings, upper, commands_allowed, place);
        return;
    }
}

}  // namespace tarnwick::shell
