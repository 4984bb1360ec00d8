// Runs on a session bus of its own with a throwaway HOME (see in_session.sh), so gvfsd-metadata
// stores real positions for the test's own desktop folder. Includes GIO, hence no Qt header.
#include "platform/desktop_list_view.hpp"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/desktop/organize.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

// Reads one attribute through GIO and gives an empty string both when the query fails and when the
// attribute is not set, so a test cannot tell these apart. The text belongs to the info object and
// has to be copied before that is released; the file object is released on both paths.
std::string metadata(const fs::path& path, const char* attribute) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, attribute, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    std::string value;
    if (info) {
        if (const char* text = g_file_info_get_attribute_string(info, attribute)) value = text;
        g_object_unref(info);
    }
    g_object_unref(file);
    return value;
}

// Lets a test set metadata directly, without going through the view. The null arguments mean no
// cancelling and no error details, so the result is the only sign of failure.
bool set_metadata(const fs::path& path, const char* attribute, const char* value) {
    GFile* file = g_file_new_for_path(path.c_str());
    const bool ok =
        g_file_set_attribute_string(file, attribute, value, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    return ok;
}

// Gives each test an empty Desktop folder below HOME and a view on it. The check of HOME matters
// because the folder is deleted with all its contents after each test. The error code keeps the
// destructor from throwing, also when a test has already removed the folder.
class GioDesktop : public ::testing::Test {
protected:
    GioDesktop() {
        const char* home = std::getenv("HOME");
        EXPECT_THAT(home, ::testing::HasSubstr("tessaly-home")) << "run through in_session.sh";
        desktop = fs::path(home) / "Desktop";
        fs::create_directories(desktop);
    }
    ~GioDesktop() override {
        std::error_code ec;
        fs::remove_all(desktop, ec);
    }

    fs::path put(const std::string& name, const std::string& content = "x") {
        const fs::path p = desktop / name;
        FILE* f = std::fopen(p.c_str(), "w");
        std::fputs(content.c_str(), f);
        std::fclose(f);
        return p;
    }

    fs::path desktop;
    // Must stay declared before the view: the view's callback writes into this vector, and members
    // are destroyed in reverse order, so the vector outlives the view.
    std::vector<std::string> lines;
    std::unique_ptr<DesktopListView> view =
        make_desktop_list_view([this](std::string_view l) { lines.emplace_back(l); });
};

// Five entries are made and three are listed: the name with a leading dot and the one ending in ~
// are left out. The numbers in the pairs are what set_icon_position takes, so positions are set by
// looking up a name in the items first.
TEST_F(GioDesktop, TheDesktopFolderIsTheListAndPositionsAreStoredAsMetadata) {
    EXPECT_EQ(desktop_folder(), desktop);
    put("b.txt");
    put("a.txt");
    put(".hidden");
    put("backup.txt~");
    fs::create_directory(desktop / "Projects");

    const auto handle = view->get_desktop_listview_handle();
    ASSERT_TRUE(handle);
    const auto items = view->get_all_desktop_items(*handle);
    EXPECT_THAT(items, ElementsAre(Pair("Projects", 0), Pair("a.txt", 1), Pair("b.txt", 2)));

    ASSERT_TRUE(view->set_icon_position(*handle, items.at("b.txt"), 300, 200))
        << ::testing::PrintToString(lines);
    // The position is stored as the text "x,y" under two attribute names, and both must agree.
    // Below, a negative coordinate has to survive as it is, and a file that was not moved must
    // have no position.
    EXPECT_EQ(metadata(desktop / "b.txt", "metadata::nautilus-icon-position"), "300,200");
    EXPECT_EQ(metadata(desktop / "b.txt", "metadata::desktop-icon-position"), "300,200");
    ASSERT_TRUE(view->set_icon_position(*handle, items.at("Projects"), -5, 0));
    EXPECT_EQ(metadata(desktop / "Projects", "metadata::desktop-icon-position"), "-5,0");
    EXPECT_EQ(metadata(desktop / "a.txt", "metadata::desktop-icon-position"), "");
}

TEST_F(GioDesktop, WithoutADesktopFolderThereIsNoList) {
    fs::remove_all(desktop);
    EXPECT_FALSE(view->get_desktop_listview_handle());
}

// Both launchers have the same contents and are executable; the only difference is the metadata
// set on the first. Being executable is therefore not enough to show the Name entry.
TEST_F(GioDesktop, ATrustedLauncherShowsItsNameAndAnUntrustedOneItsFileName) {
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n";
    const fs::path trusted = put("editor.desktop", entry);
    const fs::path untrusted = put("other.desktop", entry);
    for (const auto& p : {trusted, untrusted})
        fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_TRUE(set_metadata(trusted, "metadata::trusted", "true"));

    const auto items = view->get_all_desktop_items(*view->get_desktop_listview_handle());
    EXPECT_THAT(items, ElementsAre(Pair("Text Editor", 0), Pair("other.desktop", 1)));
}

// Indexes come from an earlier listing, so the file behind one may be gone by the time it is used.
// The second call uses 5 although the only item had index 0, which covers an index that was never
// given out.
TEST_F(GioDesktop, AnIndexWhoseFileHasGoneIsRefused) {
    const fs::path a = put("a.txt");
    const auto handle = view->get_desktop_listview_handle();
    const auto items = view->get_all_desktop_items(*handle);
    fs::remove(a);
    EXPECT_FALSE(view->set_icon_position(*handle, items.at("a.txt"), 10, 10));
    EXPECT_FALSE(view->set_icon_position(*handle, 5, 10, 10));
}

TEST_F(GioDesktop, RefreshKeepsTheFilesTimes) {
    const fs::path a = put("a.txt");
    // 24 * 400 hours is 400 days, far enough back that a time set to the present by the refresh
    // could not be mistaken for the old one.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(a, old);
    struct stat before {};
    ::stat(a.c_str(), &before);

    const auto handle = view->get_desktop_listview_handle();
    const auto items = view->get_all_desktop_items(*handle);
    ASSERT_TRUE(view->set_icon_position(*handle, items.at("a.txt"), 100, 100));
    view->refresh_desktop(*handle);

    struct stat after {};
    ::stat(a.c_str(), &after);
    EXPECT_EQ(fs::last_write_time(a), old);
    // The access time is compared down to nanoseconds, because whole seconds would hide a change
    // made within the same second.
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
}

// Runs the whole organizer on three files and follows two kinds of destination: the .txt rule
// names a folder by its path, so the file leaves the desktop, while the .png rule names a zone, so
// the files stay and only their icons move.
TEST_F(GioDesktop, ARunMovesFilesIntoFoldersAndPlacesIconsIntoTheirZone) {
    put("notes.txt");
    put("photo.png");
    put("scan.png");
    const fs::path sorted = desktop.parent_path() / "Sorted";
    // The fixture has a member called desktop too, but a name before :: is looked up only among
    // namespaces, types and templates, so this means the namespace.
    const desktop::Json config = {
        {"desktop_zones",
         {{"Pictures",
           {{"name", "Pictures"}, {"color", "#336699"}, {"coords", {40, 60, 440, 160}}, {"spacing", 100}}}}},
        {"desktop_rules",
         {{{"criterion", "Extension"},
           {"operator", "equals"},
           {"value", ".txt"},
           {"destination", sorted.string()}},
          {{"criterion", "Extension"},
           {"operator", "equals"},
           {"value", ".png"},
           {"destination", "Pictures"}}}},
        {"desktop_settings", {{"check_frequency", 1}, {"enabled", true}, {"wait_unchanged_seconds", 0}}}};

    common::ConsoleCapture console;
    const auto report = desktop::organize_desktop(config);
    EXPECT_TRUE(fs::exists(sorted / "notes.txt"));
    EXPECT_FALSE(fs::exists(desktop / "notes.txt"));
    EXPECT_EQ(metadata(desktop / "photo.png", "metadata::desktop-icon-position"), "40,60");
    // The zone starts at 40,60 and the spacing is 100, so the second icon is at 40 + 100 = 140 in
    // the same row.
    EXPECT_EQ(metadata(desktop / "scan.png", "metadata::desktop-icon-position"), "140,60");
    EXPECT_EQ(report.at("Pictures").size(), 2u);
    // The count is 3 because notes.txt is still on the desktop when the icons are listed; it is
    // moved later in the run.
    EXPECT_THAT(console.out(), ::testing::StartsWith("Desktop ListView handle: 1\nReading desktop items...\n"
                                                     "Found 3 desktop icons\n"));
    EXPECT_EQ(console.out().find("✗"), std::string::npos) << console.out();
}

} // namespace
} // namespace tessaly::platform
