// Prints a file's SHA-256 the way the backups compute it, with the peak resident memory before and
// after, so the comparison script can set it beside `openssl dgst -sha256`.
#include <cstdio>
#include <exception>

#include <sys/resource.h>

#include "back_function/common/paths.hpp"
#include "back_function/vips/sha256.hpp"

namespace {
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vips_hash FILE\n");
        return 2;
    }
    const long before = peak_rss_kib();
    try {
        const auto digest = tessaly::vips::sha256_file(tessaly::common::to_path(argv[1]));
        std::printf("%s  %s\npeak_rss_kib_before=%ld peak_rss_kib_after=%ld\n", digest->c_str(), argv[1],
                    before, peak_rss_kib());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vips_hash: %s\n", e.what());
        return 1;
    }
    return 0;
}
