// What a stop leaves behind, for the sync benchmark (sync_run.ts): each
// clip given is sealed as a stop seals it, then its upload copy and its
// record are made as the stop's worker makes them. The clips come from
// ffmpeg rather than from our writer, so the digest the writer would have
// kept is read from the file first (not timed).
//
//   brivon_stop_copies [--seal-only] CLIP...   (HOME and XDG_* as the
//                                              backend sees them)
//
// Prints one line of JSON: {"workerMs":[…]}, the worker's time per clip
// (none with --seal-only, which leaves the clips as a stop left them
// before it made upload copies). Fails when a clip cannot be sealed or its
// copy cannot be made.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "lapse/build_locks.hpp"
#include "lapse/upload_copy.hpp"
#include "library/layout.hpp"
#include "library/take_facts.hpp"
#include "seal/file_hash.hpp"
#include "seal/sealing.hpp"
#include "seal_bench_support.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace brivon;
    bench::NoEvents events;
    lapse::BuildLocks locks;
    Json times = Json::array();
    const bool seal_only = argc > 1 && std::string(argv[1]) == "--seal-only";
    for (int i = seal_only ? 2 : 1; i < argc; ++i) {
        std::error_code error;
        const fs::path clip = fs::canonical(argv[i], error);
        const auto hashed = error ? Result<seal::FileDigest>(fail(seal::kFileReadText)) : seal::hash_file(clip);
        const auto facts = library::read_take_facts(clip);
        if (!hashed || !facts ||
            !seal::write_seal_of_written(clip, hashed->digest, hashed->bytes, facts->seconds, events)) {
            std::fprintf(stderr, "%s could not be sealed\n", argv[i]);
            return 1;
        }
        if (seal_only) continue;
        const media::WrittenDigest written{hashed->digest, hashed->bytes};
        const auto began = std::chrono::steady_clock::now();
        const bool made =
            lapse::make_upload_copy_after_stop(locks.hold(library::upload_copy_path(clip)), clip, written);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
        if (!made) {
            std::fprintf(stderr, "%s got no upload copy\n", argv[i]);
            return 1;
        }
        times.push_back(took.count());
    }
    std::printf("%s\n", to_compact_text(Json{{"workerMs", times}}).c_str());
    return 0;
}
