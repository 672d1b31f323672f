// Local names made from the sender's names: only the last component, safe
// bytes only, and the numbered names for files that already exist.
#include "receive/local_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::receive {
namespace {

struct NameCase {
    std::string remote;
    std::string local;
};

// Both kinds of slash and a drive prefix end a directory part. If nothing usable is left after
// them, as with "dir/" or "C:", the fallback name is used.
TEST(SafeFileName, KeepsOnlyASafeLastComponent) {
    const std::string fallback(FALLBACK_FILE_NAME);
    // Replacement is by byte: the two bytes of the UTF-8 é give two underscores, and of an escape
    // sequence only the ESC byte changes. The hidden prefix counts only at the start of the name
    // and loses just its dot.
    const NameCase cases[] = {
        {"REPORT.TXT", "REPORT.TXT"},
        {"..\\X.TXT", "X.TXT"},
        {"C:\\X.TXT", "X.TXT"},
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c", "c"},
        {"C:x", "x"},
        {"..", fallback},
        {".", fallback},
        {"", fallback},
        {"dir/", fallback},
        {"C:", fallback},
        {"a\x1b[2Jb\nc", "a_[2Jb_c"},
        {"caf\xc3\xa9", "caf__"},
        {"*.TXT", "_.TXT"},
        {"R?PORT", "R_PORT"},
        {"...", "..."},
        // The receiver's own hidden names, partial and temporary, in any case.
        {".tarnwick-4249472e444154-6000-20190314150926-1536-7133210a.part",
         "_tarnwick-4249472e444154-6000-20190314150926-1536-7133210a.part"},
        {"..\\.tarnwick0.tmp", "_tarnwick0.tmp"},
        {".TarnWick-41-1-20200101000000.part", "_TarnWick-41-1-20200101000000.part"},
        {".tarnwic", ".tarnwic"},
        {"x.tarnwick0.tmp", "x.tarnwick0.tmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_name(c.remote), c.local) << c.remote;
}

struct NumberedCase {
    std::string previous;
    unsigned k;
    std::string next;
};

// The base is cut to eight characters less the digits of k, then k is appended. REPORT09 with k =
// 10 keeps six characters and becomes REPORT10. The extension starts at the last dot of the file
// name, so "verylongname.tar" is cut to "verylon", and a dot in a directory name doesn't count.
TEST(NumberedName, TakesEightMinusDigitsOfThePreviousBase) {
    const NumberedCase cases[] = {
        {"REPORT.TXT", 0, "REPORT0.TXT"},           {"REPORT0.TXT", 1, "REPORT01.TXT"},
        {"REPORT01.TXT", 2, "REPORT02.TXT"},        {"REPORT09.TXT", 10, "REPORT10.TXT"},
        {"LONGNAME.DAT", 0, "LONGNAM0.DAT"},        {"LONGNAM0.DAT", 1, "LONGNAM1.DAT"},
        {"/tmp/in/NEW.DAT", 0, "/tmp/in/NEW0.DAT"}, {"/tmp/a.b/NAME", 0, "/tmp/a.b/NAME0"},
        {"verylongname.tar.gz", 0, "verylon0.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_name(c.previous, c.k), c.next) << c.previous;
}

}  // namespace
}  // namespace tarnwick::receive
