// tarnwick-cable: the virtual null-modem cable (see --help).
#include <cstdio>
#include <string>

#include "cable_run.h"
#include "options.h"
#include "version.h"

// Parses the command line, opens the cable, announces its two ends and runs it to the end. Exit
// status is 2 for a bad command line, 1 when the cable cannot be opened and 0 otherwise.
int main(int argc, char** argv) {
    using namespace tarnwick::cable_tool;
    CableOptions options;
    std::string why;
    switch (parse_options(argc, argv, options, why)) {
        case ParseResult::Help:
            std::fputs(USAGE_TEXT, stdout);
            return 0;
        case ParseResult::Version:
            std::printf("tarnwick-cable (Tarnwick File Transfer Module) %s\n", TARNWICK_VERSION);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "tarnwick-cable: %s (see --help)\n", why.c_str());
            return 2;
        case ParseResult::Run:
            break;
    }
    catch_stop_signals();
    auto run = CableRun::open(options, why);
    if (!run) {
        std::fprintf(stderr, "tarnwick-cable: %s\n", why.c_str());
        return 1;
    }
    std::printf("A %s\nB %s\n", run->description(0).c_str(), run->description(1).c_str());
    // Output to a pipe is normally buffered, so without the flush a waiting program might not see
    // the end names until the run is over.
    std::fflush(stdout);
    run->run();
    if (!options.quiet) std::fputs(run->statistics().c_str(), stderr);
    return 0;
}
