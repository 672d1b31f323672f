// The receiving side's file start in a crowded destination: choosing the
// local name (one lookup per candidate name) and creating the file, as
// open_received_file does for each file the sender announces. Destinations:
// empty, holding the first 2,000 numbered names of the incoming name, holding
// all 10,001 (no name is left: the start fails after every attempt), and
// holding 30,000 unrelated files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "receive/local_names.h"
#include "receive/receiver.h"
#include "receive/receiver_state.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr const char* INCOMING = "REPORT.TXT";

std::string make_destination(int numbered, int unrelated) {
    std::string pattern = (fs::temp_directory_path() / "tw-names-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const std::string dir = pattern + "/";
    std::string name = dir + INCOMING;
    for (int k = 0; k < numbered; ++k) {
        std::ofstream(name) << "x";
        name = receive::numbered_name(name, static_cast<unsigned>(k));
    }
    for (int i = 0; i < unrelated; ++i)
        std::ofstream(dir + "DATA" + std::to_string(i) + ".BIN") << "x";
    return dir;
}

void file_start(benchmark::State& state) {
    const std::string dir =
        make_destination(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    settings::program_settings = {};
    settings::program_settings.receive_path = dir;
    bool opened = false;
    for (auto _ : state) {
        receive::receiver_state = {};
        receive::receiver_state.remote_name = INCOMING;
        opened = receive::open_received_file() == 0;
        if (opened) {
            std::fclose(link::link_block.open_stream);
            link::link_block.open_stream = nullptr;
            platform::dos::delete_file(receive::receiver_state.written_name);
        }
    }
    state.SetLabel(opened ? "opened as " +
                                fs::path(receive::receiver_state.local_name).filename().string()
                          : "no name left");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

BENCHMARK(file_start)
    ->ArgNames({"numbered", "unrelated"})
    ->Args({0, 0})
    ->Args({2000, 0})
    ->Args({10001, 0})
    ->Args({0, 30000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
