// libFuzzer entry point for one target, chosen at build time by TESSALY_FUZZ_TARGET.
#include <chrono>

#include "back_function/media/isolated_tracks.hpp"
#include "fuzz/targets.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessaly::media::set_probe_executable(TESSALY_MEDIA_PROBE);
    tessaly::media::set_probe_deadline(std::chrono::seconds(1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tessaly::fuzz::Target target = tessaly::fuzz::target_named(TESSALY_FUZZ_TARGET);
    target(data, size);
    return 0;
}
