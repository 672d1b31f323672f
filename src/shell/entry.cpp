// The program from start to end: self-check, banner, options, port, log, the
// transfer, the settling wait, release, exit status.
#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/screen.h"
#include "platform/dos/dos.h"
#include "platform/dos/standard_output.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shell/dszlog.h"
#include "shell/handoffs.h"
#include "shell/options.h"
#include "shell/port_setup.h"
#include "shell/self_check.h"
#include "shell/usage.h"

namespace tarnwick::shell {

namespace {

inline constexpr std::size_t MAX_ENV_WORDS = 24;

void print_banner() {
    std::printf("Tarnwick File Transfer Module\n");
    std::printf("Streaming, error-correcting file transfer over a serial line\n");
    std::printf("\n");
}

// The TARNWK words at positions 1..24; words past the 24th are dropped.
std::vector<std::string> environment_words(const std::string& value) {
    std::vector<std::string> words(1);
    std::size_t at = 0;
    while (words.size() <= MAX_ENV_WORDS) {
        at = value.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        const std::size_t end = value.find_first_of(" \t", at);
        words.push_back(value.substr(at, end - at));
        at = end;
    }
    return words;
}

Settings gather_settings(int argc, char** argv) {
    Settings settings;
    if (const auto value = platform::dos::env_lookup("TARNWK")) {
        parse_items(settings, environment_words(*value), false, PLACE_ENVIRONMENT);
    }
    parse_items(settings, std::vector<std::string>(argv, argv + argc), true, PLACE_COMMAND_LINE);
    if (!settings.receive_to && settings.send_file_count == 0) {
        settings::fatal_error("Neither sending nor receiving was specified");
    }
    return settings;
}

// Without a terminal, or on one too small for it, the panel cannot be shown,
// whatever DISPLAY says.
void choose_display(int16_t wanted, bool terminal) {
    auto& display = settings::program_settings.display;
    display = terminal ? wanted : 0;
    std::string why;
    if (display != 0 && !platform::console::screen_has_room(why)) {
        std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
        display = 0;
    }
}

// --help and --version answer before anything else is read or touched.
void answer_first_item(int argc, char** argv) {
    const FirstItem kind = first_item_kind(argc, argv);
    if (kind == FirstItem::Other) return;
    if (kind == FirstItem::Help) print_usage();
    if (kind == FirstItem::Version) print_version();
    std::fflush(stdout);
    std::exit(0);
}

void copy_program_settings(const Settings& settings) {
    settings::program_settings.timestamp_enabled = static_cast<uint8_t>(settings.timestamp);
    settings::program_settings.check_type = static_cast<uint8_t>(settings.check_type);
    settings::program_settings.compress_enabled = static_cast<uint8_t>(settings.compress);
    settings::program_settings.suspend_enabled = static_cast<uint8_t>(settings.suspend);
    settings::program_settings.resume_enabled = static_cast<uint8_t>(settings.resume);
}

}  // namespace

void program_start(int argc, char** argv) {
    platform::dos::take_standard_output();
    settings::fatal_error_hook.before_exit = release_port;
    self_check();
    answer_first_item(argc, argv);
}

void program_main(int argc, char** argv) {
    // Before anything can fail: a board must not read an earlier run's lines.
    dszlog_open();
    const bool terminal = platform::console::has_terminal();
    print_banner();
    const Settings settings = gather_settings(argc, argv);
    choose_display(settings.display, terminal);
    if (settings.receive_to) check_receive_destination(*settings.receive_to);
    select_port(settings);
    copy_program_settings(settings);
    if (settings.log_file) settings::log_open(settings.log_file->c_str());
    if (settings.receive_to) {
        run_receive(*settings.receive_to, settings.overwrite);
        settle_after_receive();
    } else {
        run_send(settings);
        settle_after_send();
    }
    release_port();
    // A signal is the user's Esc: the side's cancel path sets the exit status
    // when it cancelled something, and one that came too late to (the final
    // answer confirmed every file) changes nothing.
    std::fflush(stdout);
    std::exit(settings::program_settings.exit_status);
}

}  // namespace tarnwick::shell
