#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/recycle_bin.hpp"

namespace tessaly::platform::fake {

// A recycle bin that moves items into a folder of the test's choosing and records each request.
class FakeRecycleBin : public RecycleBin {
public:
    explicit FakeRecycleBin(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::error_code move_to_recycle_bin(const std::filesystem::path& path) override;
    std::error_code move_to_recycle_bin(const std::filesystem::path& path,
                                        std::filesystem::path& in_bin) override;
    std::error_code forget_restored(const std::filesystem::path& in_bin) override;

    std::vector<std::filesystem::path> requests;
    std::vector<std::filesystem::path> forgotten;
    bool fail = false;

private:
    std::filesystem::path folder_;
};

} // namespace tessaly::platform::fake
