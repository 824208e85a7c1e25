// The floor under the conversion across cores: THREADS threads that each
// read their own 1 MiB pieces of FILE with pread, as the split conversion's
// workers do, and only count the line feeds of each with the block
// classifier, converting nothing. Prints the count.
//
//   pread_count FILE THREADS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "block_classifier.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pread_count FILE THREADS\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const int threads = std::atoi(argv[2]);
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const auto pieces = (static_cast<std::uint64_t>(st.st_size) + kPiece - 1) / kPiece;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> total{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            const std::unique_ptr<char[]> buffer(new char[kPiece + ase2heat::kBlockBytes]());
            std::vector<ase2heat::BlockMasks> masks(kPiece / ase2heat::kBlockBytes + 1);
            std::uint64_t count = 0;
            for (std::uint64_t k; (k = next++) < pieces;) {
                const ssize_t n = pread(fd, buffer.get(), kPiece, static_cast<off_t>(k * kPiece));
                if (n <= 0) {
                    break;
                }
                const std::size_t blocks = static_cast<std::size_t>(n) / ase2heat::kBlockBytes;
                ase2heat::ClassifyBlocks(buffer.get(), blocks, masks.data());
                for (std::size_t b = 0; b < blocks; ++b) {
                    count +=
                        static_cast<std::uint64_t>(std::popcount(masks[b].line_feeds_and_ctrl_zs));
                }
            }
            total += count;
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total.load()));
    return 0;
}
