// Throughput of the LZW compressor and decompressor driven through the byte
// slots as the two sides drive them: one call per output byte of the
// compressor and per input byte of the decompressor, with the file reader and
// writer behind them taken in runs. The inputs are files named on the command line after the
// benchmark flags (bench/compress/run.sh passes a text corpus and random data).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress/compressor.h"
#include "compress/decompressor.h"
#include "compress/lzw_table.h"
#include "link/byte_slots.h"

namespace {

struct BenchStreams {
    const std::vector<uint8_t>* input = nullptr;
    std::size_t position = 0;
    int32_t bytes_read = 0;
    uint8_t* out = nullptr;
};

BenchStreams streams;

int read_memory() {
    ++streams.bytes_read;
    if (streams.position >= streams.input->size()) return -1;
    return (*streams.input)[streams.position++];
}

int write_memory(int byte) {
    *streams.out++ = static_cast<uint8_t>(byte);
    return byte;
}

std::size_t read_memory_run(uint8_t* into, std::size_t room) {
    const std::size_t taken = std::min(room, streams.input->size() - streams.position);
    std::memcpy(into, streams.input->data() + streams.position, taken);
    streams.position += taken;
    return taken;
}

// Strings are a few bytes long: copied in place, as compress(1) puts them in
// its output buffer, rather than by a library call each.
[[gnu::optimize("no-tree-loop-distribute-patterns")]] bool write_memory_run(const uint8_t* bytes,
                                                                            std::size_t length) {
    uint8_t* out = streams.out;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = bytes[i];
    streams.out = out + length;
    return true;
}

std::vector<uint8_t> compress_all(const std::vector<uint8_t>& input) {
    using namespace tarnwick;
    streams = {};
    streams.input = &input;
    link::byte_source = read_memory;
    std::vector<uint8_t> line;
    line.reserve(input.size() + input.size() / 2 + 16);
    if (compress::compress_install(&link::byte_source, &streams.bytes_read, read_memory_run) == 0)
        return line;
    for (int b = link::byte_source(); b != -1; b = link::byte_source()) {
        line.push_back(static_cast<uint8_t>(b));
    }
    return line;
}

void BM_Compress(benchmark::State& state, const std::vector<uint8_t>* input) {
    std::size_t compressed = 0;
    for (auto _ : state) {
        const auto line = compress_all(*input);
        compressed = line.size();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(input->size());
}

void BM_Decompress(benchmark::State& state, const std::vector<uint8_t>* input) {
    using namespace tarnwick;
    const auto line = compress_all(*input);
    std::vector<uint8_t> output(input->size() + 16);
    for (auto _ : state) {
        streams.out = output.data();
        link::byte_sink = write_memory;
        compress::decompress_install(&link::byte_sink, write_memory_run);
        for (uint8_t b : line)
            link::byte_sink(b);
        benchmark::DoNotOptimize(output.data());
    }
    if (static_cast<std::size_t>(streams.out - output.data()) != input->size() ||
        !std::equal(input->begin(), input->end(), output.begin())) {
        state.SkipWithError("decompressed data differ from the input");
    }
    // Throughput counted in expanded bytes, as compress(1) is measured.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->size()));
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: compress_bench [benchmark flags] FILE...\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> inputs;
    inputs.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) {
        inputs.push_back(read_file(argv[i]));
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).rfind('/') + 1);
        benchmark::RegisterBenchmark(("compress/" + name).c_str(), BM_Compress, &inputs.back());
        benchmark::RegisterBenchmark(("decompress/" + name).c_str(), BM_Decompress, &inputs.back());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tarnwick::compress::lzw_release();
    return 0;
}
