// The item reader: hands out the items of a list one at a time and puts the
// lines of an indirect file (@name) in place of the element that names it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnwick::shell {

inline constexpr std::size_t ITEM_BUFFER_SIZE = 256;
inline constexpr std::size_t MAX_LIST_ITEM_CHARS = ITEM_BUFFER_SIZE - 1;
inline constexpr std::size_t MAX_FILE_READ_CHARS = ITEM_BUFFER_SIZE - 2;

struct ItemReader {
    std::vector<std::string> list;  // element 0 is never read
    std::size_t position = 0;       // the last element taken
    std::FILE* indirect_file = nullptr;
    std::string item;  // valid until the next call
};

extern ItemReader item_reader;

// Gives the reader a new list; the first element read is element 1.
void items_begin(std::vector<std::string> list);

// 1 with the next item in item_reader.item, 0 when the list is used up (no
// indirect file is open then). Fatal on an indirect file that cannot be opened
// or that names another one.
int next_item();

}  // namespace tarnwick::shell
