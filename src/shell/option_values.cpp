// One option item: its name is looked up by abbreviation in the option table,
// its value checked and stored.
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "shell/options.h"

namespace tarnwick::shell {

namespace {

// Turns one NAME:value item into a change of the settings. apply_option splits the item at the
// colon and bundles both spellings of the value with the item's place, find_option resolves the
// name, and apply_value passes the bundle to the routine for that option. Values are compared in
// upper case, while the typed form is kept for messages and the log file's name. A bad name or
// value goes through OptionItem::fail, which does not return, so the routines need no error
// result.
constexpr const char* INVALID_VALUE = "Option set to invalid value";

// Holds a reference and views into the strings given to apply_option, so it must not outlive that
// call.
struct OptionItem {
    const std::string& as_read;
    const char* place;
    std::string_view value;          // upper-cased
    std::string_view value_as_read;  // as typed
    [[noreturn]] void fail(const char* message) const { item_error(place, as_read, message); }
};

// An empty `given` matches every word, so callers must rule it out first.
bool starts_with(std::string_view word, std::string_view given) {
    return given.size() <= word.size() && word.substr(0, given.size()) == given;
}

// Only the following entry is checked for ambiguity, so names with a common beginning must be
// neighbours in the table. With ABLE followed by ABOVE, AB is refused and ABL picks the first. The
// loop stops before the last entry, which is only ever looked at as a neighbour.
OptionId find_option(std::string_view name, const OptionItem& item) {
    constexpr std::size_t count = std::size(option_table);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (!starts_with(option_table[i].name, name)) continue;
        const std::string_view next = option_table[i + 1].name;
        if (!next.empty() && starts_with(next, name)) {
            item.fail("Does not uniquely identify an option");
        }
        return option_table[i].id;
    }
    item.fail("Unrecognized option");
}

// A signed number in `base` at the start of `text`: leading blanks, a sign
// and (base 16) 0X allowed; at least one digit. `end` is set past it.
bool read_number(std::string_view text, int base, long& number, std::size_t& end) {
    const std::string copy(text);
    char* stop = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    number = std::strtol(copy.c_str(), &stop, base);
    end = static_cast<std::size_t>(stop - copy.c_str());
    return end > 0 && errno == 0;
}

void apply_baud(Settings& settings, const OptionItem& item) {
    long number = 0;
    std::size_t end = 0;
    // Comparing `end` with the length refuses trailing text, as in 9600X.
    if (!read_number(item.value, 10, number, end) || end != item.value.size() ||
        number < MIN_BAUD || number > MAX_BAUD) {
        item.fail("Invalid baud rate");
    }
    settings.baud = static_cast<int32_t>(number);
}

// PORT:hex or PORT:hex(irq or PORT:hex(irq)
void apply_port(Settings& settings, const OptionItem& item) {
    // For 3F8(4) the first read stops at 3, leaving (4). The second starts after the parenthesis
    // and stops at 1, so cutting 1 + 1 characters leaves the closing one. Without a parenthesis,
    // settings.irq keeps its earlier value.
    long port = 0;
    std::size_t end = 0;
    if (!read_number(item.value, 16, port, end)) item.fail(INVALID_VALUE);
    std::string_view rest = item.value.substr(end);
    if (!rest.empty()) {
        long irq = 0;
        if (rest[0] != '(' || !read_number(rest.substr(1), 10, irq, end)) item.fail(INVALID_VALUE);
        rest = rest.substr(1 + end);
        if (!rest.empty() && rest != ")") item.fail(INVALID_VALUE);
        settings.irq = static_cast<int16_t>(irq);
    }
    settings.port = static_cast<int16_t>(static_cast<uint16_t>(port));
}

void apply_handshake(Settings& settings, const OptionItem& item) {
    // Both are cleared first, so a later item replaces an earlier choice and the two are not left
    // on together.
    settings.rts_cts = 0;
    settings.xon_xoff = 0;
    if (item.value == "RTS/CTS") {
        settings.rts_cts = 1;
    } else if (item.value == "XOFF/XON") {
        settings.xon_xoff = 1;
    } else if (!item.value.empty() && item.value != "NONE") {
        item.fail(INVALID_VALUE);
    }
}

void apply_log_file(Settings& settings, const OptionItem& item) {
    if (item.value.empty() || item.value == "NONE") {
        // Lets a command-line item cancel a log named in the environment.
        settings.log_file.reset();
    } else {
        // The host's file names are case-sensitive: keep the name as typed.
        settings.log_file = std::string(item.value_as_read);
    }
}

template <typename Flag>
void apply_switch(Flag& flag, const OptionItem& item) {
    // The words must be given in full; unlike option names, they cannot be abbreviated.
    if (item.value == "ON") {
        flag = 1;
    } else if (item.value == "OFF") {
        flag = 0;
    } else {
        item.fail(INVALID_VALUE);
    }
}

void apply_check_type(Settings& settings, const OptionItem& item) {
    if (item.value == "CRC") {
        settings.check_type = settings::CHECK_CRC;
    } else if (item.value == "CHECKSUM") {
        settings.check_type = settings::CHECK_CHECKSUM;
    } else {
        item.fail(INVALID_VALUE);
    }
}

void apply_value(OptionId id, Settings& settings, const OptionItem& item) {
    switch (id) {
        case OptionId::Baud:
            return apply_baud(settings, item);
        case OptionId::CheckType:
            return apply_check_type(settings, item);
        case OptionId::Compress:
            return apply_switch(settings.compress, item);
        case OptionId::Handshake:
            return apply_handshake(settings, item);
        case OptionId::LogFile:
            return apply_log_file(settings, item);
        case OptionId::Overwrite:
            return apply_switch(settings.overwrite, item);
        case OptionId::Port:
            return apply_port(settings, item);
        case OptionId::Resume:
            return apply_switch(settings.resume, item);
        case OptionId::Suspend:
            return apply_switch(settings.suspend, item);
        case OptionId::Timestamp:
            return apply_switch(settings.timestamp, item);
        case OptionId::Display:
            return apply_switch(settings.display, item);
        case OptionId::End:
            break;
    }
}

}  // namespace

void apply_option(Settings& settings, const std::string& upper, const std::string& as_read,
                  std::size_t colon, const char* place) {
    const std::string_view value_upper = std::string_view(upper).substr(colon + 1);
    const OptionItem item{as_read, place, value_upper, std::string_view(as_read).substr(colon + 1)};
    const std::string_view name = std::string_view(upper).substr(0, colon);
    // Must come before the lookup, where an empty name would match the first entry.
    if (name.empty() || name[0] == '-') item.fail("Options must not begin with ':' or '-'");
    apply_value(find_option(name, item), settings, item);
}

}  // namespace tarnwick::shell
