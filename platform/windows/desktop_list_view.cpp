/*
 * Reads the names of the desktop icons and moves them by sending messages to the shell's list view
 * window. That window belongs to another process, and these messages carry plain pointers, so
 * records and text are placed in memory allocated inside the shell and copied over with
 * WriteProcessMemory and ReadProcessMemory. A caller first gets the window from
 * get_desktop_listview_handle(), then the name-to-index map from get_all_desktop_items(), and
 * passes those indexes to set_icon_position(). Failures come back as empty or false results, some
 * with a line sent to print_.
 */
#include "platform/desktop_list_view.hpp"

#include <array>
#include <exception>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/list_view_records.hpp"
#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

// The list view's messages; commctrl.h is not needed for five numbers.
constexpr UINT LVM_GETITEMCOUNT = 0x1004;
constexpr UINT LVM_GETITEMTEXTW = 0x1073;
constexpr UINT LVM_SETITEMPOSITION = 0x100F;
constexpr UINT LVM_SETITEMPOSITION32 = 0x1031;
// Asks Progman to create the worker window that hosts the icons when a wallpaper slideshow moved them.
constexpr UINT PROGMAN_SPAWN_WORKER = 0x052C;
// VirtualAllocEx and VirtualFreeEx need the operation right; copying the records in and the text
// out needs the other two.
constexpr DWORD REMOTE_RIGHTS = PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE;
// Taken from this program's own pointer size, not asked of the shell; it selects the layout
// text_item_record() builds.
constexpr bool WORD64 = sizeof(void*) == 8;

HWND as_hwnd(ListViewHandle handle) {
    return reinterpret_cast<HWND>(handle);
}

// A block committed in another process, released with it on every path.
class RemoteBlock {
public:
    // The process handle is borrowed, so it must outlive the block. A failed allocation leaves a
    // null address, which callers test through operator bool.
    RemoteBlock(HANDLE process, SIZE_T size)
        : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    ~RemoteBlock() {
        // MEM_RELEASE demands a size of 0 and frees the whole allocation.
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    explicit operator bool() const { return address_ != nullptr; }
    void* address() const { return address_; }

private:
    HANDLE process_;
    void* address_;
};

// If the window no longer exists, pid stays 0 and OpenProcess fails, so callers have to test
// valid().
windows::Handle open_owner(HWND listview) {
    DWORD pid = 0;
    GetWindowThreadProcessId(listview, &pid);
    return windows::Handle(OpenProcess(REMOTE_RIGHTS, FALSE, pid));
}

// Called by EnumWindows once per top-level window, with found pointing to the caller's vector.
// TRUE goes on to the next window, FALSE ends the search.
BOOL CALLBACK collect_def_views(HWND top, LPARAM found) noexcept {
    try {
        if (HWND view = FindWindowExW(top, nullptr, L"SHELLDLL_DefView", nullptr))
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(view);
    } catch (...) {
        // push_back() may throw, and an exception must not travel through the system's frames that
        // called this function.
        return FALSE;
    }
    return TRUE;
}

class ShellDesktopListView final : public DesktopListView {
public:
    explicit ShellDesktopListView(LineSink print) : print_(std::move(print)) {}

    // Walks from Progman to SHELLDLL_DefView to SysListView32; nullopt when one of these windows
    // is missing.
    std::optional<ListViewHandle> get_desktop_listview_handle() override {
        try {
            HWND progman = FindWindowW(L"Progman", nullptr);
            if (!progman) return std::nullopt;
            DWORD_PTR reply = 0;
            // The wait is limited to 1000 ms so that a shell that does not answer cannot hold the
            // caller. The result is not checked, as the search below decides by itself.
            SendMessageTimeoutW(progman, PROGMAN_SPAWN_WORKER, 0, 0, SMTO_NORMAL, 1000, &reply);

            HWND def_view = FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr);
            if (!def_view) {
                // After a wallpaper change the icons live under one of the WorkerW windows.
                std::vector<HWND> found;
                EnumWindows(collect_def_views, reinterpret_cast<LPARAM>(&found));
                if (!found.empty()) def_view = found.front();
            }
            if (!def_view) return std::nullopt;
            HWND listview = FindWindowExW(def_view, nullptr, L"SysListView32", nullptr);
            if (!listview) return std::nullopt;
            return reinterpret_cast<ListViewHandle>(listview);
        } catch (const std::exception& e) {
            print_(std::string("Error finding desktop: ") + e.what());
            return std::nullopt;
        }
    }

    // Maps each icon's text to its index in the list view. Icons that cannot be read are skipped,
    // and when two share a text the higher index wins: "Report" at 2 and 5 yields 5. An index
    // holds only until the shell reorders its items.
    DesktopItems get_all_desktop_items(ListViewHandle handle) override {
        DesktopItems items;
        try {
            HWND listview = as_hwnd(handle);
            const LRESULT count = SendMessageW(listview, LVM_GETITEMCOUNT, 0, 0);
            if (count <= 0) return items;

            // Declared in acquisition order, so they are released in the reverse order on every path.
            windows::Handle process = open_owner(listview);
            if (!process.valid()) {
                print_("Failed to open process. Error: " + std::to_string(GetLastError()));
                return items;
            }
            // One text block and one record serve all items in turn; each round overwrites what
            // the last one left.
            RemoteBlock text(process.get(), REMOTE_TEXT_BYTES);
            if (!text) {
                print_("Failed to allocate remote buffer. Error: " + std::to_string(GetLastError()));
                return items;
            }
            RemoteBlock record(process.get(), LVITEMW_BYTES_64);
            if (!record) {
                print_("Failed to allocate LVITEM. Error: " + std::to_string(GetLastError()));
                return items;
            }

            const auto text_address = reinterpret_cast<std::uintptr_t>(text.address());
            for (LRESULT index = 0; index < count; ++index) {
                // The record carries text_address, an address valid in the shell, which tells the
                // list view where to put the text.
                const auto bytes = text_item_record(static_cast<std::uint32_t>(index), text_address, WORD64);
                SIZE_T written = 0;
                if (!WriteProcessMemory(process.get(), record.address(), bytes.data(), bytes.size(),
                                        &written) ||
                    written != bytes.size())
                    continue;
                const LRESULT copied = SendMessageW(listview, LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                                                    reinterpret_cast<LPARAM>(record.address()));
                // Nothing was copied, so the block may still hold the previous item's text;
                // reading it would give that name to this index.
                if (copied <= 0) continue;
                std::array<wchar_t, REMOTE_TEXT_CHARS> buffer{};
                SIZE_T read = 0;
                // Copies the whole block, whatever the text's length, so buffer must hold at least
                // REMOTE_TEXT_BYTES.
                if (!ReadProcessMemory(process.get(), text.address(), buffer.data(), REMOTE_TEXT_BYTES,
                                       &read))
                    continue;
                buffer.back() = L'\0'; // never trust the other process to have ended the text
                const std::wstring_view item_text(buffer.data());
                if (!item_text.empty()) items[windows::narrow(item_text)] = static_cast<int>(index);
            }
        } catch (const std::exception& e) {
            print_(std::string("Error getting desktop items: ") + e.what());
        }
        return items;
    }

    // Tries the message that packs both coordinates into one value, then the one that points to a
    // full record.
    bool set_icon_position(ListViewHandle handle, int item_index, int x, int y) override {
        try {
            HWND listview = as_hwnd(handle);
            // The short form cuts to 16 bits, and the list view takes the cut value as success:
            // a coordinate beyond them would put the icon somewhere else entirely.
            const auto fits = [](int v) { return v >= -32768 && v <= 32767; };
            // Cut to 16 bits, an x of 40000 would turn into 40000 - 65536 = -25536, so such a
            // value skips the short form.
            if (fits(x) && fits(y) &&
                SendMessageW(listview, LVM_SETITEMPOSITION, static_cast<WPARAM>(item_index),
                             static_cast<LPARAM>(position_word(x, y))) != 0)
                return true;

            // Coordinates beyond 16 bits (or a refused short form) need the POINT in the shell's memory.
            windows::Handle process = open_owner(listview);
            if (!process.valid()) return false;
            // Room for a POINT, two 32-bit coordinates. SendMessageW returns only after the list
            // view has handled the message, so the block lives long enough.
            RemoteBlock point(process.get(), 8);
            if (!point) return false;
            const auto bytes = point_record(x, y);
            SIZE_T written = 0;
            if (!WriteProcessMemory(process.get(), point.address(), bytes.data(), bytes.size(), &written) ||
                written != bytes.size())
                return false;
            return SendMessageW(listview, LVM_SETITEMPOSITION32, static_cast<WPARAM>(item_index),
                                reinterpret_cast<LPARAM>(point.address())) != 0;
        } catch (const std::exception& e) {
            print_(std::string("Error setting position: ") + e.what());
            return false;
        }
    }

    // Leaves the work to the shell's own handling of F5. The key messages are sent straight to the
    // window, so it does not need the keyboard focus.
    void refresh_desktop(ListViewHandle handle) override {
        HWND listview = as_hwnd(handle);
        SendMessageW(listview, WM_KEYDOWN, VK_F5, 0);
        SendMessageW(listview, WM_KEYUP, VK_F5, 0);
    }

private:
    LineSink print_;
};

// An unset variable and an empty one both give an empty string.
std::wstring environment(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    // The first call counts the terminator, the second does not: for C:\Users n is 9 and got is 8.
    // Had the value grown in between, got would be the larger size needed, and the result is left
    // empty.
    value.resize(got < n ? got : 0);
    return value;
}

} // namespace

std::unique_ptr<DesktopListView> make_desktop_list_view(LineSink print) {
    return std::make_unique<ShellDesktopListView>(std::move(print));
}

// The folder is not checked for existence. HOMEPATH carries no drive, hence the joining: C: and
// \Users\me give C:\Users\me. With none of the variables set the result is the relative path
// Desktop.
std::filesystem::path desktop_folder() {
    std::wstring home = environment(L"USERPROFILE");
    if (home.empty()) home = environment(L"HOMEDRIVE") + environment(L"HOMEPATH");
    return std::filesystem::path(home) / L"Desktop";
}

} // namespace tessaly::platform
