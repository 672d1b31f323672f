// A plain reading of the compressed stream for the tests: strings kept as
// byte vectors, widths switched when next code reaches the threshold. It
// reports what the stream holds (clear codes, the end code and where the
// uncompressed tail begins) so tests can look inside a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lzw_test {

struct ReferenceStream {
    std::vector<uint8_t> output;
    int clear_codes = 0;
    std::optional<std::size_t> end_at;  // line index just past the end code's last byte
    std::vector<int> widths_seen;       // width of each code read, in order
    bool corrupt = false;
};

inline ReferenceStream reference_decode(const std::vector<uint8_t>& line) {
    ReferenceStream r;
    std::vector<std::vector<uint8_t>> strings(258);
    for (int i = 0; i < 256; ++i)
        strings[i] = {static_cast<uint8_t>(i)};
    int width = 9;
    uint32_t bits = 0;
    int pending = 0;
    bool after_clear = false;
    std::vector<uint8_t> previous;
    for (std::size_t i = 0; i < line.size(); ++i) {
        bits |= static_cast<uint32_t>(line[i]) << pending;
        pending += 8;
        if (pending < width) continue;
        const int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        pending -= width;
        r.widths_seen.push_back(width);
        if (code == 257) {
            r.end_at = i + 1;
            r.output.insert(r.output.end(), line.begin() + static_cast<long>(i) + 1, line.end());
            return r;
        }
        if (code == 256) {
            ++r.clear_codes;
            strings.resize(258);
            width = 9;
            after_clear = true;
            continue;
        }
        std::vector<uint8_t> current;
        if (after_clear) {
            if (code > 255) return r.corrupt = true, r;
            current = strings[code];
            after_clear = false;
        } else {
            const std::size_t next = strings.size();
            if (static_cast<std::size_t>(code) < next) {
                current = strings[code];
            } else if (static_cast<std::size_t>(code) == next && !previous.empty()) {
                current = previous;
                current.push_back(previous[0]);
            } else {
                return r.corrupt = true, r;
            }
            if (strings.size() < 4096) {
                std::vector<uint8_t> added = previous;
                added.push_back(current[0]);
                strings.push_back(added);
            }
            if (strings.size() >= (std::size_t{1} << width) && width < 12) ++width;
        }
        r.output.insert(r.output.end(), current.begin(), current.end());
        previous = current;
    }
    return r;
}

}  // namespace lzw_test
