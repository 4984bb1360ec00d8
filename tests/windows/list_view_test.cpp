// The desktop list view of the Windows form against a stand-in shell window under Wine on Xvfb:
// a "Progman" window holding "SHELLDLL_DefView" and a real "SysListView32" in icon view. The
// stand-in lives in this process, so the cross-process memory calls work on the test's own
// memory; Explorer's own list view cannot be shown here.
#include "platform/desktop_list_view.hpp"

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

// Global because the window callback has no access to the fixture, and not reset between tests.
// The expected count of 1 holds while a single test refreshes once; a second refresh in the same
// process would make it 2.
int f5_presses = 0;

// Counts the key press and passes every message on, so the list view goes on working as usual.
LRESULT CALLBACK counting_list_view(HWND hwnd, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (message == WM_KEYDOWN && w == VK_F5) ++f5_presses;
    return DefSubclassProc(hwnd, message, w, l);
}

// Builds the window chain anew for each test and takes it down afterwards. The tests act through
// `view_` and check the result on the list view itself.
class StandInDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
        // The list view's class comes from the common controls; these two must be registered here.
        // The result is not checked, because the setup runs again for each test and a class that
        // is already registered is refused without harm.
        for (const wchar_t* name : {L"Progman", L"SHELLDLL_DefView"}) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = name;
            RegisterClassW(&wc);
        }
        progman_ = CreateWindowExW(0, L"Progman", L"Program Manager", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(progman_);
        HWND def_view = CreateWindowExW(0, L"SHELLDLL_DefView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600,
                                        progman_, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Icon view matters: a list view lets its items be placed freely only in the icon views.
        list_ = CreateWindowExW(0, WC_LISTVIEWW, L"FolderView", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 800,
                                600, def_view, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(list_);
        int index = 0;
        // The texts cover the special cases: an empty one at index 2 and the same text at 0 and 3.
        for (const wchar_t* text : {L"Report.pdf", L"Фото", L"", L"Report.pdf"}) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = index++;
            item.pszText = const_cast<wchar_t*>(text);
            ASSERT_NE(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), -1);
        }
        // Added after the items, and removed with the window.
        SetWindowSubclass(list_, counting_list_view, 1, 0);
        ShowWindow(progman_, SW_SHOW);
    }
    void TearDown() override {
        // Destroying the top window destroys its children too. The handle is null if the setup
        // failed before creating it.
        if (progman_) DestroyWindow(progman_);
    }

    // Asks the control directly, so a position set through `view_` is checked independently of it.
    POINT position(int index) const {
        POINT p{};
        SendMessageW(list_, LVM_GETITEMPOSITION, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&p));
        return p;
    }

    HWND progman_ = nullptr;
    HWND list_ = nullptr;
    // Declared before `view_`, whose callback writes into it: members are destroyed in reverse
    // order, so the view goes first.
    std::vector<std::string> printed_;
    // Made with the fixture, before SetUp creates any window, so the view has to look for the list
    // view when asked.
    std::unique_ptr<DesktopListView> view_ =
        make_desktop_list_view([this](std::string_view line) { printed_.emplace_back(line); });
};

TEST_F(StandInDesktop, FindsTheListViewUnderProgman) {
    const auto handle = view_->get_desktop_listview_handle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(reinterpret_cast<HWND>(*handle), list_);
}

TEST_F(StandInDesktop, ReadsEveryItemsTextWithTheLaterOfTwoEqualTexts) {
    const auto items = view_->get_all_desktop_items(reinterpret_cast<ListViewHandle>(list_));
    // Index 3 has replaced 0 for the repeated name, and the empty text at index 2 is left out.
    EXPECT_EQ(items, (DesktopItems{{"Report.pdf", 3}, {"Фото", 1}}));
    EXPECT_TRUE(printed_.empty());
}

TEST_F(StandInDesktop, SetsPositionsInShortAndLongFormAndRefreshes) {
    const auto handle = reinterpret_cast<ListViewHandle>(list_);
    EXPECT_TRUE(view_->set_icon_position(handle, 1, 150, 220));
    EXPECT_EQ(position(1).x, 150);
    EXPECT_EQ(position(1).y, 220);
    // The short message packs each coordinate into a signed 16-bit half, at most 32767. Packed
    // that way, 40000 would come back as 40000 - 65536 = -25536.
    EXPECT_TRUE(view_->set_icon_position(handle, 0, 40000, 12));
    EXPECT_EQ(position(0).x, 40000) << "beyond 16 bits the position goes through the shell's memory";
    view_->refresh_desktop(handle);
    // No message loop runs in this test, so the key press must have been handled by the time the
    // refresh returns.
    EXPECT_EQ(f5_presses, 1);
}

} // namespace
} // namespace tessaly::platform
