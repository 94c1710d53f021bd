// Uploads one file with the backend's upload runner, for the throughput
// comparison in upload_throughput.sh. The access token is read from standard
// input, so that it is on no command line.
//   brivon_upload_bench URL FILE NAME=VALUE...

#include <iostream>
#include <string>

#include "sync/upload_runner.hpp"
#include "sync/uploads.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: brivon_upload_bench URL FILE NAME=VALUE... (token on standard input)\n";
        return 2;
    }
    brivon::sync::UploadRequest request;
    request.url = argv[1];
    request.file = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string field = argv[i];
        const auto eq = field.find('=');
        if (eq == std::string::npos) return 2;
        request.fields.push_back({field.substr(0, eq), field.substr(eq + 1)});
    }
    std::getline(std::cin, request.token);
    request.offline_text = brivon::sync::kSegmentOfflineText;
    request.failure_text = brivon::sync::kSegmentFailedText;
    const auto result = brivon::sync::run_upload(request, nullptr);
    if (!result) {
        std::cerr << result.error().text << "\n";
        return 1;
    }
    return 0;
}
