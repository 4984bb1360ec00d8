#include "platform/recycle_bin.hpp"

#include <string>

#include <windows.h>

#include <shellapi.h>

namespace tessaly::platform {
namespace {

class ShellRecycleBin : public RecycleBin {
public:
    // The shell does not say where it put the item, so the two-argument form leaves it empty.
    using RecycleBin::move_to_recycle_bin;

    std::error_code move_to_recycle_bin(const std::filesystem::path& path) override {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        // The shell wants an absolute path in a list ended by two zero characters.
        std::wstring from = std::filesystem::absolute(path, ec).wstring();
        if (ec) return ec;
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
        const int result = SHFileOperationW(&op);
        if (result != 0) return {result, std::system_category()};
        if (op.fAnyOperationsAborted) return std::make_error_code(std::errc::operation_canceled);
        return {};
    }

    // The recycle bin keeps each item as $R... beside its note $I... of the same ending.
    std::error_code forget_restored(const std::filesystem::path& in_bin) override {
        const std::wstring name = in_bin.filename().wstring();
        if (name.size() < 2 || name.compare(0, 2, L"$R") != 0) return {};
        std::error_code ec;
        std::filesystem::remove(in_bin.parent_path() / (L"$I" + name.substr(2)), ec);
        return ec;
    }
};

} // namespace

RecycleBin& system_recycle_bin() {
    static ShellRecycleBin bin;
    return bin;
}

} // namespace tessaly::platform
