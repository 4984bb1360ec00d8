#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_list_view.hpp"

namespace tessaly::platform {

// A desktop for tests: shows the items it is given and records every position asked of it.
class FakeDesktopListView final : public DesktopListView {
public:
    struct Placement {
        int index;
        int x;
        int y;
        bool operator==(const Placement&) const = default;
    };

    bool found = true; // false: there is no desktop list view
    ListViewHandle handle = 4242;
    DesktopItems items;
    std::function<DesktopItems()> read_items; // when set, asked at every reading instead of `items`
    std::set<int> refused_indices;            // set_icon_position fails for these

    std::vector<Placement> placements; // every accepted position, in order
    int handle_lookups = 0;
    int item_readings = 0;
    int refreshes = 0;

    std::optional<ListViewHandle> get_desktop_listview_handle() override {
        ++handle_lookups;
        if (!found) return std::nullopt;
        return handle;
    }

    DesktopItems get_all_desktop_items(ListViewHandle) override {
        ++item_readings;
        return read_items ? read_items() : items;
    }

    bool set_icon_position(ListViewHandle, int item_index, int x, int y) override {
        if (refused_indices.contains(item_index)) return false;
        placements.push_back({item_index, x, y});
        return true;
    }

    void refresh_desktop(ListViewHandle) override { ++refreshes; }
};

// The items a desktop shows for `folder` when every icon's text is its entry's name and the
// entries are indexed in name order.
inline DesktopItems items_of_folder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto u8 = entry.path().filename().u8string();
        names.emplace_back(u8.begin(), u8.end());
    }
    std::sort(names.begin(), names.end());
    DesktopItems items;
    for (std::size_t i = 0; i < names.size(); ++i)
        items[names[i]] = static_cast<int>(i);
    return items;
}

} // namespace tessaly::platform
