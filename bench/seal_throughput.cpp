// Sealing throughput against the openssl command on the same file.
//
//   build/bench/bench_seal_throughput [MiB=1024] [rounds=5]
//
// Writes one clip of the given size into a private home, reads it once so
// both sides find it in the page cache, then alternates `write_seal` (hash,
// sign, write the record) with `openssl dgst -sha256` over the same file and
// prints every round, the medians and the ratio of the two throughputs.

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/event_sink.hpp"
#include "seal/file_hash.hpp"
#include "seal/sealing.hpp"
#include "seal_bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using brivon::bench::median;
using brivon::bench::NoEvents;

double time_openssl(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "openssl";
    std::string dgst = "dgst";
    std::string sha = "-sha256";
    std::string path = file.string();
    char* argv[] = {program.data(), dgst.data(), sha.data(), path.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "openssl could not be started\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "openssl failed\n");
        std::exit(1);
    }
    return seconds;
}

// SHA-256 of the file read `chunk` bytes at a time; the time it took.
double time_hash_with_reads(const fs::path& file, std::size_t chunk) {
    const auto start = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::exit(1);
    std::vector<unsigned char> buffer(chunk);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (ssize_t n; (n = ::read(fd, buffer.data(), chunk)) > 0;) {
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::uint64_t bytes = mib * 1048576;

    std::string pattern = (fs::temp_directory_path() / "brivon-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    const fs::path clip = home / "Brivon" / "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b" / "1718000000000.mp4";
    fs::create_directories(clip.parent_path());
    {
        std::ofstream out(clip, std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        for (std::uint64_t written = 0; written < bytes; written += 1048576) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), 1048576);
        }
    }
    (void)brivon::seal::hash_file(clip);  // into the page cache

    NoEvents events;
    std::vector<double> ours;
    std::vector<double> theirs;
    std::printf("clip %llu MiB, %d rounds\n", static_cast<unsigned long long>(mib), rounds);
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        if (!brivon::seal::write_seal(clip, 60, events)) {
            std::fprintf(stderr, "sealing failed\n");
            return 1;
        }
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        theirs.push_back(time_openssl(clip));
        std::printf("round %d: write_seal %.3f s, openssl dgst -sha256 %.3f s\n", round + 1, ours.back(),
                    theirs.back());
    }
    const double our_median = median(ours);
    const double their_median = median(theirs);
    const double mib_d = static_cast<double>(mib);
    std::printf("median write_seal:          %.3f s  (%.0f MiB/s)\n", our_median, mib_d / our_median);
    std::printf("median openssl dgst -sha256: %.3f s  (%.0f MiB/s)\n", their_median, mib_d / their_median);
    std::printf("throughput ratio write_seal / openssl: %.2f (goal: at least 0.90)\n", their_median / our_median);

    // What the read size alone does: SHA-256 of the same cached file in
    // this process, read 8 KiB at a time (as the command reads) and 1 MiB
    // at a time (as write_seal reads), alternating.
    std::vector<double> small_reads;
    std::vector<double> large_reads;
    for (int round = 0; round < rounds; ++round) {
        small_reads.push_back(time_hash_with_reads(clip, 8 * 1024));
        large_reads.push_back(time_hash_with_reads(clip, 1024 * 1024));
    }
    std::printf("in this process: 8 KiB reads %.3f s, 1 MiB reads %.3f s (ratio %.2f)\n", median(small_reads),
                median(large_reads), median(small_reads) / median(large_reads));
    fs::remove_all(home);
    return 0;
}
