// A short, repeatable pass of the fuzz target, for ctest: its model of the
// reading rules checks the seeds, and inputs made from them by a generator
// with a fixed seed, through the kernel ASE2HEAT_INSTRUCTION_SET names. Any
// difference from the model aborts, as under libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The bytes the rules turn on, and those of the keywords and numbers.
constexpr char kByteList[] =
    "\n\r\x1A \t\xA0*_shapeSHAPEvrtxknotintp0123456789.-{}\"/\\GROUPNDEMLIJCTgrupndemlijc\0";
constexpr std::string_view kBytes(kByteList, sizeof kByteList - 1);

std::vector<std::string> ReadSeeds(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths(std::filesystem::directory_iterator(folder), {});
    // In one order wherever the pass runs.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> seeds;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Changes input as libFuzzer's mutations do: bytes of the rules put in,
// taken out or overwritten, runs repeated into long lines and words, pieces
// of another seed spliced in, and the first byte (which picks the read and
// buffer sizes) set anew.
std::string Mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937& random) {
    const auto below = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
    for (std::size_t steps = 1 + below(8); steps > 0; --steps) {
        const std::size_t at = below(input.size() + 1);
        switch (below(6)) {
            case 0:
                input.insert(at, 1, kBytes[below(kBytes.size())]);
                break;
            case 1:
                input.erase(at, below(16));
                break;
            case 2:
                if (at < input.size()) {
                    input[at] = kBytes[below(kBytes.size())];
                }
                break;
            case 3: {
                const std::string run = input.substr(at, 1 + below(8));
                for (std::size_t n = below(400); n > 0; --n) {
                    input.insert(at, run);
                }
                break;
            }
            case 4: {
                const std::string& other = seeds[below(seeds.size())];
                const std::size_t from = below(other.size());
                input.insert(at, other.substr(from, below(200)));
                break;
            }
            default:
                if (!input.empty()) {
                    input[0] = static_cast<char>(random());
                }
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_fixed_pass SEED_FOLDER RUNS\n");
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::string> seeds = ReadSeeds(argv[1]);
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz_fixed_pass: no seeds in %s\n", argv[1]);
        return 2;
    }
    const auto run = [](const std::string& input) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    };
    for (const std::string& seed : seeds) {
        run(seed);
    }
    std::mt19937 random(22);
    const long runs = std::stol(argv[2]);
    std::string input = seeds.front();
    for (long i = 0; i < runs; ++i) {
        // Mostly builds on the last input, as a fuzzer keeps what it found;
        // now and then starts again from a seed so that inputs stay small.
        if (i % 16 == 0 || input.size() > 20000) {
            input = seeds[random() % seeds.size()];
        }
        input = Mutate(input, seeds, random);
        run(input);
    }
    std::printf("fuzz_fixed_pass: %zu seeds and %ld inputs agree with the model\n", seeds.size(),
                runs);
    return 0;
}
