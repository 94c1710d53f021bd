// Sealing one clip with the device key in a TPM against the software key,
// in the same run.
//
//   build/bench/bench_tpm_seal [MiB=8] [rounds=15]
//
// Starts a software TPM (swtpm, socket mode, its own state folder) and
// keeps two private homes: one whose key is made in that TPM, one whose key
// is a software key. It first shows what the TPM key is for: a seal made
// with it checks out with the openssl command, and its key blob copied to
// another TPM cannot sign. Then it alternates `write_seal` of the same
// clip (hash, sign, public key, write the record) in the two homes, and
// `sign_bytes` and `verify_bytes` alone, and prints the medians, what the
// TPM adds to a stop, and the ratios.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/event_sink.hpp"
#include "library/layout.hpp"
#include "seal/device_key.hpp"
#include "seal/file_hash.hpp"
#include "seal/seal_record.hpp"
#include "seal/sealing.hpp"
#include "seal_bench_support.hpp"
#include "support/openssl_check.hpp"
#include "support/swtpm.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using brivon::bench::median;
using brivon::bench::NoEvents;

// A home: where its keys live and which TPM it reaches.
struct Home {
    fs::path data;
    std::string tcti;
    void use() const {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("BRIVON_TPM_TCTI", tcti.c_str(), 1);
    }
};

template <class Work>
double milliseconds(Work&& work) {
    const auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "the operation failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 8;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    setenv("TSS2_LOG", "all+none", 0);

    std::string pattern = (fs::temp_directory_path() / "brivon-tpm-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path root = pattern;
    setenv("HOME", root.c_str(), 1);
    brivon::testing::Swtpm tpm(root / "tpm-state");
    const Home with_tpm{root / "tpm-home", tpm.tcti()};
    const Home with_software{root / "software-home", "none"};

    const fs::path clip = root / "Videos" / "Brivon" / "0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b" / "1718000000000.mp4";
    fs::create_directories(clip.parent_path());
    {
        std::ofstream out(clip, std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        for (std::uint64_t written = 0; written < mib * 1048576; written += 1048576) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), 1048576);
        }
    }
    (void)brivon::seal::hash_file(clip);  // into the page cache
    NoEvents events;

    // What the TPM key is for.
    with_tpm.use();
    if (!brivon::seal::write_seal(clip, 60, events)) {
        std::fprintf(stderr, "sealing with the TPM key failed\n");
        return 1;
    }
    const auto seal = *brivon::seal::read_seal_file(*brivon::library::seal_path(clip));
    const auto verdict = brivon::testing::verify_with_openssl(clip, seal.public_key, seal.signature, root);
    std::printf("seal made with the key inside the TPM: openssl dgst -verify says %s\n",
                verdict.verified ? "Verified OK" : "NOT verified");
    brivon::testing::Swtpm other_tpm(root / "other-tpm-state");
    const Home copied{root / "other-computer", other_tpm.tcti()};
    fs::create_directories(copied.data);
    fs::copy(with_tpm.data / "brivon-keys", copied.data / "brivon-keys", fs::copy_options::recursive);
    copied.use();
    const std::vector<std::uint8_t> message{'f', 'o', 'r', 'g', 'e'};
    const auto forged = brivon::seal::sign_bytes(message);
    std::printf("key blob copied to another TPM: sign_bytes says %s\n",
                forged ? "signed (WRONG)" : forged.error().text.c_str());
    other_tpm.stop();
    if (!verdict.verified || forged) return 1;

    std::vector<double> seal_tpm, seal_software, sign_tpm, sign_software, verify_tpm, verify_software;
    const brivon::seal::openssl::Digest value{};
    std::printf("clip %llu MiB, %d rounds\n", static_cast<unsigned long long>(mib), rounds);
    for (int round = 0; round < rounds; ++round) {
        for (const Home* home : {&with_tpm, &with_software}) {
            home->use();
            const bool tpm_home = home == &with_tpm;
            (tpm_home ? seal_tpm : seal_software).push_back(milliseconds([&] {
                return bool(brivon::seal::write_seal(clip, 60, events));
            }));
            brivon::seal::openssl::RawSignature signature{};
            (tpm_home ? sign_tpm : sign_software).push_back(milliseconds([&] {
                auto made = brivon::seal::sign_bytes(value);
                if (made) signature = *made;
                return bool(made);
            }));
            (tpm_home ? verify_tpm : verify_software).push_back(milliseconds([&] {
                return brivon::seal::verify_bytes(value, signature);
            }));
        }
        std::printf("round %2d: write_seal TPM %7.1f ms, software %7.1f ms\n", round + 1, seal_tpm.back(),
                    seal_software.back());
    }
    const auto row = [](const char* what, const std::vector<double>& tpm_ms, const std::vector<double>& sw_ms) {
        const double a = median(tpm_ms);
        const double b = median(sw_ms);
        std::printf("median %-12s TPM %7.1f ms, software %7.1f ms, added %7.1f ms, ratio %6.1f\n", what, a, b, a - b,
                    a / b);
    };
    row("write_seal", seal_tpm, seal_software);
    row("sign_bytes", sign_tpm, sign_software);
    row("verify_bytes", verify_tpm, verify_software);
    std::printf("goal: write_seal with the TPM adds at most 250 ms to a stop\n");
    tpm.stop();
    fs::remove_all(root);
    return 0;
}
