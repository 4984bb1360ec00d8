#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {

// Identifies the shell's list of desktop icons (a window handle on Windows).
using ListViewHandle = std::uintptr_t;

// Icon text -> the icon's index in the list. Empty texts are left out; for two icons with
// the same text the higher index wins.
using DesktopItems = std::map<std::string, int>;

// Where the list view writes its own console lines (it sits below the console helpers).
using LineSink = std::function<void(std::string_view)>;

// The four operations the desktop engine needs on the desktop's icons.
class DesktopListView {
public:
    virtual ~DesktopListView() = default;

    virtual std::optional<ListViewHandle> get_desktop_listview_handle() = 0;
    // Possibly empty, possibly partial after a failure.
    virtual DesktopItems get_all_desktop_items(ListViewHandle listview) = 0;
    // Puts the item's top left corner at (x, y) in desktop pixels.
    virtual bool set_icon_position(ListViewHandle listview, int item_index, int x, int y) = 0;
    // Makes the desktop show the new positions; failures are ignored.
    virtual void refresh_desktop(ListViewHandle listview) = 0;
};

// The implementation for the running system.
std::unique_ptr<DesktopListView> make_desktop_list_view(LineSink print);

// The folder whose files the desktop shows: on Linux the XDG desktop folder of user-dirs.dirs
// (~/Schreibtisch on a German system), else the home folder joined with "Desktop".
std::filesystem::path desktop_folder();

} // namespace tessaly::platform
