// Builds a manual page from its template and the program's own --help text,
// so that the page's lists of options, commands and line ends are the words
// the program prints and cannot drift from them.
//
//   help_to_roff TEMPLATE HELP-TEXT VERSION OUTPUT
//
// In the template, a line "@HELP heading|case@" stands for the block of the
// help text under the line that begins with heading and ends in ':' (up to
// the next empty line). Lines of the block indented two blanks are items
// ("tag  text", text going on in lines indented further), unindented lines
// are paragraphs; a parenthesis in the heading becomes a sentence. case says
// how a tag is typed: "upper" sets upper-case words in bold and lower-case
// ones in italics (placeholders), "lower" the other way round. "@VERSION@"
// anywhere is replaced by the version. A missing heading is an error.
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> read_lines(const std::string& path, bool& ok) {
    std::ifstream in(path);
    ok = static_cast<bool>(in);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Text as roff reads it: backslashes and minus signs escaped, and no line
// that roff would take for a request.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// A tag with its literal words in bold and its placeholders in italics.
std::string typed_tag(const std::string& tag, bool literal_upper) {
    std::string out;
    std::size_t i = 0;
    while (i < tag.size()) {
        if (!is_word_char(tag[i])) {
            out += escaped(std::string(1, tag[i++]));
            continue;
        }
        std::size_t end = i;
        bool lower = false, upper = false;
        for (; end < tag.size() && is_word_char(tag[end]); ++end) {
            lower = lower || std::islower(static_cast<unsigned char>(tag[end]));
            upper = upper || std::isupper(static_cast<unsigned char>(tag[end]));
        }
        const std::string word = tag.substr(i, end - i);
        const bool literal = literal_upper ? (upper && !lower) : (lower || !upper);
        if (!lower && !upper) {
            out += escaped(word);
        } else {
            out += (literal ? "\\fB" : "\\fI") + escaped(word) + "\\fR";
        }
        i = end;
    }
    return out;
}

std::size_t indent_of(const std::string& line) {
    const std::size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

// The sentence a heading's parenthesis holds, or nothing.
std::string heading_note(const std::string& heading) {
    const std::size_t open = heading.find('(');
    const std::size_t close = heading.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    std::string note = heading.substr(open + 1, close - open - 1);
    if (note.empty()) return "";
    note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
    return ".PP\n" + escaped(note + ".") + "\n";
}

bool convert_block(const std::vector<std::string>& help, const std::string& heading,
                   bool literal_upper, std::string& roff) {
    std::size_t at = 0;
    while (at < help.size() &&
           !(help[at].rfind(heading, 0) == 0 && !help[at].empty() && help[at].back() == ':'))
        ++at;
    if (at == help.size()) return false;
    roff += heading_note(help[at]);
    bool in_paragraph = false;
    for (++at; at < help.size() && !help[at].empty(); ++at) {
        const std::string& line = help[at];
        const std::size_t indent = indent_of(line);
        const std::string text = line.substr(indent);
        if (indent == 0) {
            if (!in_paragraph) roff += ".PP\n";
            in_paragraph = true;
            roff += escaped(text) + "\n";
            continue;
        }
        in_paragraph = false;
        if (indent > 2) {
            roff += escaped(text) + "\n";
            continue;
        }
        const std::size_t gap = text.find("  ");
        roff += ".TP\n" + typed_tag(text.substr(0, gap), literal_upper) + "\n";
        if (gap != std::string::npos)
            roff += escaped(text.substr(indent_of(text.substr(gap)) + gap)) + "\n";
    }
    return true;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: help_to_roff TEMPLATE HELP-TEXT VERSION OUTPUT\n";
        return 2;
    }
    bool template_ok = false, help_ok = false;
    const auto page = read_lines(argv[1], template_ok);
    const auto help = read_lines(argv[2], help_ok);
    if (!template_ok || !help_ok || help.empty()) {
        std::cerr << "help_to_roff: cannot read " << (template_ok ? argv[2] : argv[1]) << "\n";
        return 1;
    }
    std::string roff;
    for (const std::string& line : page) {
        if (line.rfind("@HELP ", 0) == 0 && line.size() > 7 && line.back() == '@') {
            const std::string spec = line.substr(6, line.size() - 7);
            const std::size_t bar = spec.rfind('|');
            const std::string heading = spec.substr(0, bar);
            const bool upper = bar == std::string::npos || spec.substr(bar + 1) != "lower";
            if (!convert_block(help, heading, upper, roff)) {
                std::cerr << "help_to_roff: the help text has no block \"" << heading << "\"\n";
                return 1;
            }
            continue;
        }
        roff += line + "\n";
    }
    replace_all(roff, "@VERSION@", argv[3]);
    std::ofstream out(argv[4]);
    out << roff;
    return out ? 0 : 1;
}
