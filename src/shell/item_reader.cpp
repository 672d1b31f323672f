// Items come from the current list; an @name element opens an indirect file
// whose non-empty lines are taken, each line one item, before the list goes on.
#include "shell/item_reader.h"

#include <cstring>

#include "settings/settings.h"

namespace tarnwick::shell {

ItemReader item_reader;

namespace {

constexpr const char* LEADING_WHITE_SPACE = " \t\r\n\v\f";

void close_indirect_file() {
    std::fclose(item_reader.indirect_file);
    item_reader.indirect_file = nullptr;
}

// The next non-empty line of the open indirect file as the item; false (and
// the file closed) at its end.
bool read_indirect_line() {
    char buffer[ITEM_BUFFER_SIZE];
    while (true) {
        std::memset(buffer, 0, sizeof buffer);
        if (std::fgets(buffer, MAX_FILE_READ_CHARS + 1, item_reader.indirect_file) == nullptr) {
            close_indirect_file();
            return false;
        }
        buffer[std::strcspn(buffer, "\r\n")] = '\0';
        const char* start = buffer + std::strspn(buffer, LEADING_WHITE_SPACE);
        if (*start == '\0') continue;
        if (*start == '@') settings::fatal_error("Indirect or batch files cannot be nested");
        item_reader.item = start;
        return true;
    }
}

void open_indirect_file(const std::string& name) {
    item_reader.indirect_file = std::fopen(name.c_str(), "r");
    if (item_reader.indirect_file == nullptr) {
        settings::fatal_error("Cannot open indirect or batch file %s\n", name.c_str());
    }
}

}  // namespace

void items_begin(std::vector<std::string> list) {
    item_reader.list = std::move(list);
    item_reader.position = 0;
}

int next_item() {
    while (true) {
        if (item_reader.indirect_file != nullptr && read_indirect_line()) return 1;
        ++item_reader.position;
        if (item_reader.position >= item_reader.list.size()) return 0;
        const std::string& element = item_reader.list[item_reader.position];
        item_reader.item = element.substr(0, MAX_LIST_ITEM_CHARS);
        if (item_reader.item.empty() || item_reader.item[0] != '@') return 1;
        open_indirect_file(item_reader.item.substr(1));
    }
}

}  // namespace tarnwick::shell
