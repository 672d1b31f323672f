// The program's entry: start-up, one transfer, release, exit status.
#pragma once

namespace tarnwick::shell {

// Runs the whole program; never returns.
[[noreturn]] void program_main(int argc, char** argv);

}  // namespace tarnwick::shell
