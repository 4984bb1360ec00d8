// tessaly-media-probe: reads the media track reports of video and image files for the program
// that started it, one request line in, one response line out, in a process whose memory is
// capped, so that a damaged file which sends the MediaInfo library astray costs only this process.
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "back_function/media/probe_protocol.hpp"
#include "platform/child_process.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSALY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSALY_SANITIZED 1
#endif
#endif

#ifdef TESSALY_SANITIZED
// Sanitizer builds keep no address-space cap (their shadow memory needs terabytes of address
// space); a cap on resident memory stands in for it, ending the probe rather than failing an allocation.
extern "C" const char* __asan_default_options() {
    return "hard_rss_limit_mb=2048";
}
extern "C" const char* __tsan_default_options() {
    return "hard_rss_limit_mb=2048";
}
#endif

namespace {

bool send(const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
           std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char** argv) {
    namespace media = tessaly::media;
    namespace platform = tessaly::platform;
    // --memory-limit-mib=N sets another cap (the tests use a small one); 0 keeps the system's.
    std::uint64_t limit = media::PROBE_MEMORY_LIMIT;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view OPTION = "--memory-limit-mib=";
        std::uint64_t mib = 0;
        if (!arg.starts_with(OPTION) ||
            std::from_chars(arg.data() + OPTION.size(), arg.data() + arg.size(), mib).ptr !=
                arg.data() + arg.size()) {
            std::fprintf(stderr, "tessaly-media-probe: unknown argument '%s'\n", argv[i]);
            return 2;
        }
        limit = mib << 20;
    }
    // The library turns the wide names it is given into the system's bytes by the locale; the
    // names we send are UTF-8, so that is the locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    platform::use_binary_standard_streams();
    platform::end_with_parent();
    const std::uint64_t in_force = platform::limit_own_memory(limit);
    std::ios::sync_with_stdio(false);
    if (!send(media::probe_greeting(in_force))) return 1;
    std::string line;
    for (;;) {
        try {
            if (!std::getline(std::cin, line)) break;
        } catch (...) {
            break;
        }
        if (!send(media::answer_probe_request(line))) return 1;
    }
    return 0;
}
