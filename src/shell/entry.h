// The program's entry: start-up, one transfer, release, exit status.
#pragma once

namespace tarnwick::shell {

// The start that comes before anything of the line: standard output taken,
// the self-check, and --help or --version answered (those exit).
void program_start(int argc, char** argv);
// The rest, from the banner to the exit status; never returns.
[[noreturn]] void program_main(int argc, char** argv);

}  // namespace tarnwick::shell
