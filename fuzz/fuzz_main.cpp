// libFuzzer entry point for one target, chosen at build time by TESSALY_FUZZ_TARGET.
#include "fuzz/targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tessaly::fuzz::Target target = tessaly::fuzz::target_named(TESSALY_FUZZ_TARGET);
    target(data, size);
    return 0;
}
