#include "shell/entry.h"

// Hands over to program_main, which ends the process itself and never returns.
int main(int argc, char** argv) {
    tarnwick::shell::program_main(argc, argv);
}
