/*
 * Makes a fresh temporary directory before each test, deletes it afterwards, and builds the
 * environment strings for a run. That list starts from nothing instead of the test process's own
 * environment, so variables set in the caller's shell stay out of it.
 */
#include "shell/program_fixture.h"

#include <stdlib.h>

void ProgramFixture::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void ProgramFixture::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> ProgramFixture::environment(const std::optional<std::string>& tarnwk,
                                                     const std::vector<std::string>& coms) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TARNWK_CLOCK_SPEED=100"};
    for (int n = 1; n <= 4; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        // An empty string in coms counts as not given: {"", "stdio"} maps COM2 alone.
        const std::string end = i < coms.size() && !coms[i].empty()
                                    ? coms[i]
                                    : "/nonexistent/tarnwick-test-com" + std::to_string(n);
        env.push_back("TARNWK_COM" + std::to_string(n) + "=" + end);
    }
    // nullopt leaves TARNWK unset; an empty string sets it to nothing, which is a case of its own.
    if (tarnwk) env.push_back("TARNWK=" + *tarnwk);
    return env;
}
