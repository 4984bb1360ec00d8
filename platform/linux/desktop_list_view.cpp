// GNOME-family desktops (Nautilus' desktop, Desktop Icons, Desktop Icons NG) draw the files of
// ~/Desktop and keep each icon's place as GIO file metadata "x,y". This file includes GIO and
// must include no Qt header: GIO's headers use the words Qt reserves as macros. The library is
// opened on first use, since most runs never place an icon: linked outright, it and the six
// libraries it needs would be loaded into every run.
#include "platform/desktop_list_view.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include "platform/shared_library.hpp"

namespace tessaly::platform {
namespace {

#define TESSALY_GIO_FUNCTIONS(X)                                                                             \
    X(g_object_unref)                                                                                        \
    X(g_error_free)                                                                                          \
    X(g_free)                                                                                                \
    X(g_key_file_new)                                                                                        \
    X(g_key_file_free)                                                                                       \
    X(g_key_file_load_from_file)                                                                             \
    X(g_key_file_get_locale_string)                                                                          \
    X(g_file_new_for_path)                                                                                   \
    X(g_file_set_attribute_string)                                                                           \
    X(g_file_enumerate_children)                                                                             \
    X(g_file_enumerator_next_file)                                                                           \
    X(g_file_info_get_name)                                                                                  \
    X(g_file_info_get_display_name)                                                                          \
    X(g_file_info_get_is_hidden)                                                                             \
    X(g_file_info_get_is_backup)                                                                             \
    X(g_file_info_get_attribute_boolean)                                                                     \
    X(g_file_info_get_attribute_string)

// The functions used here, looked up in GIO and the GLib libraries it loads.
struct Gio {
    SharedLibrary file{"libgio-2.0.so.0"};
#define TESSALY_GIO_MEMBER(name) decltype(&::name) name = file.function<decltype(&::name)>(#name);
    TESSALY_GIO_FUNCTIONS(TESSALY_GIO_MEMBER)
#undef TESSALY_GIO_MEMBER

    bool complete() const {
#define TESSALY_GIO_PRESENT(name) &&name != nullptr
        return true TESSALY_GIO_FUNCTIONS(TESSALY_GIO_PRESENT);
#undef TESSALY_GIO_PRESENT
    }
};

// Never destroyed: GIO keeps threads of its own once started, which may still call back at exit.
const Gio& gio() {
    static const Gio* library = new Gio;
    return *library;
}

namespace fs = std::filesystem;

// Both attributes, so the older Nautilus desktop and today's extensions each find theirs.
constexpr const char* POSITION_ATTRIBUTES[] = {"metadata::nautilus-icon-position",
                                               "metadata::desktop-icon-position"};
constexpr const char* LISTING_ATTRIBUTES = "standard::name,standard::display-name,standard::is-hidden,"
                                           "standard::is-backup,access::can-execute,metadata::trusted";
// There is one desktop folder, so its "list view" needs no real identity.
constexpr ListViewHandle DESKTOP_FOLDER_HANDLE = 1;

struct ObjectUnref {
    void operator()(gpointer object) const { gio().g_object_unref(object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { gio().g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct GFree {
    void operator()(gchar* text) const { gio().g_free(text); }
};
using TextPtr = std::unique_ptr<gchar, GFree>;

struct KeyFileFree {
    void operator()(GKeyFile* key_file) const { gio().g_key_file_free(key_file); }
};

// A launcher the user marked as trusted shows the Name= of its entry, as the desktop draws it.
std::string launcher_name(const fs::path& path) {
    std::unique_ptr<GKeyFile, KeyFileFree> key_file(gio().g_key_file_new());
    if (!gio().g_key_file_load_from_file(key_file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    TextPtr name(gio().g_key_file_get_locale_string(key_file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                    G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr));
    return name ? std::string(name.get()) : std::string();
}

std::string shown_text(GFileInfo* info, const fs::path& path) {
    const std::string name = gio().g_file_info_get_name(info);
    if (name.size() > 8 && name.ends_with(".desktop") &&
        gio().g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_EXECUTE)) {
        const char* trusted = gio().g_file_info_get_attribute_string(info, "metadata::trusted");
        if (trusted && std::string_view(trusted) == "true") {
            std::string launcher = launcher_name(path);
            if (!launcher.empty()) return launcher;
        }
    }
    const char* display = gio().g_file_info_get_display_name(info);
    return display ? std::string(display) : name;
}

class GioDesktopListView final : public DesktopListView {
public:
    explicit GioDesktopListView(LineSink print) : print_(std::move(print)) {}

    std::optional<ListViewHandle> get_desktop_listview_handle() override {
        if (!gio().complete()) {
            print_("Error getting desktop items: the GIO library (libgio-2.0.so.0) cannot be loaded");
            return std::nullopt;
        }
        std::error_code ec;
        if (!fs::is_directory(desktop_folder(), ec)) return std::nullopt;
        return DESKTOP_FOLDER_HANDLE;
    }

    DesktopItems get_all_desktop_items(ListViewHandle) override {
        DesktopItems items;
        listing_ = list_entries();
        const auto& entries = *listing_;
        for (std::size_t index = 0; index < entries.size(); ++index)
            if (!entries[index].second.empty()) items[entries[index].second] = static_cast<int>(index);
        return items;
    }

    bool set_icon_position(ListViewHandle, int item_index, int x, int y) override {
        if (!listing_) listing_ = list_entries();
        if (!gio().complete() || item_index < 0 || static_cast<std::size_t>(item_index) >= listing_->size())
            return false;
        const fs::path& path = (*listing_)[static_cast<std::size_t>(item_index)].first;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) {
            // The metadata store would keep a place for a name that no longer exists.
            print_("Error setting position: " + path.string() + " no longer exists");
            return false;
        }
        GObjectPtr<GFile> file(gio().g_file_new_for_path(path.c_str()));
        const std::string value = std::to_string(x) + "," + std::to_string(y);
        for (const char* attribute : POSITION_ATTRIBUTES) {
            GError* raw = nullptr;
            if (!gio().g_file_set_attribute_string(file.get(), attribute, value.c_str(),
                                                   G_FILE_QUERY_INFO_NONE, nullptr, &raw)) {
                ErrorPtr error(raw);
                print_(std::string("Error setting position: ") + (error ? error->message : "unknown error"));
                return false;
            }
        }
        moved_.push_back(path);
        return true;
    }

    void refresh_desktop(ListViewHandle) override {
        // Re-stamping each moved file with its own times changes nothing the user sees, yet the
        // file monitors of older desktops report it and they reread the file's metadata.
        for (const auto& path : moved_) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) continue;
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        moved_.clear();
    }

private:
    using Entry = std::pair<fs::path, std::string>; // the file, the text its icon shows

    // The folder's visible entries in name order; the position in this list is the item's index.
    std::vector<Entry> list_entries() {
        std::vector<Entry> entries;
        if (!gio().complete()) return entries;
        const fs::path folder = desktop_folder();
        GObjectPtr<GFile> dir(gio().g_file_new_for_path(folder.c_str()));
        GError* raw = nullptr;
        GObjectPtr<GFileEnumerator> children(gio().g_file_enumerate_children(
            dir.get(), LISTING_ATTRIBUTES, G_FILE_QUERY_INFO_NONE, nullptr, &raw));
        if (!children) {
            ErrorPtr error(raw);
            print_(std::string("Error getting desktop items: ") + (error ? error->message : "unknown error"));
            return entries;
        }
        for (;;) {
            raw = nullptr;
            GObjectPtr<GFileInfo> info(gio().g_file_enumerator_next_file(children.get(), nullptr, &raw));
            if (!info) {
                if (raw) {
                    ErrorPtr error(raw);
                    print_(std::string("Error getting desktop items: ") + error->message);
                }
                break;
            }
            if (gio().g_file_info_get_is_hidden(info.get()) || gio().g_file_info_get_is_backup(info.get()))
                continue;
            const fs::path path = folder / gio().g_file_info_get_name(info.get());
            entries.emplace_back(path, shown_text(info.get(), path));
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.first.filename() < b.first.filename(); });
        return entries;
    }

    LineSink print_;
    std::optional<std::vector<Entry>> listing_; // the latest reading, so indices keep their meaning
    std::vector<fs::path> moved_;
};

} // namespace

std::unique_ptr<DesktopListView> make_desktop_list_view(LineSink print) {
    return std::make_unique<GioDesktopListView>(std::move(print));
}

} // namespace tessaly::platform
