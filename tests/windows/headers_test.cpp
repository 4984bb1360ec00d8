// Every platform header and the journal's record format compile beside <windows.h> and
// <commctrl.h>: none of their names is one of the system's macros.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <winioctl.h>

#include "back_function/journal/usn_format.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_list_view.hpp"
#include "platform/display_mode.hpp"
#include "platform/executable.hpp"
#include "platform/file_io.hpp"
#include "platform/file_times.hpp"
#include "platform/list_view_records.hpp"
#include "platform/local_calendar.hpp"
#include "platform/process_identity.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/shared_library.hpp"
#include "platform/volume_journal.hpp"
#include "platform/windows/journal_structures.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Checks the program's own constants and hand-laid records against the system's headers, which the
// rest of the code does not need to include. A size or offset that drifted would make the system
// read fields from the wrong place.
TEST(WindowsHeaders, AgreeWithTheSystemsLayouts) {
    EXPECT_EQ(journal::ATTRIBUTE_DIRECTORY, static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(platform::text_item_record(3, 0x1122334455667788ULL, true).size(), platform::LVITEMW_BYTES_64);
    LVITEMW item{};
    // Five 4-byte fields take 20 bytes, and the 8-byte pointer is aligned to 24; the text length
    // follows at 24 + 8 = 32. These numbers hold in a 64-bit build.
    EXPECT_EQ(reinterpret_cast<char*>(&item.pszText) - reinterpret_cast<char*>(&item), 24);
    EXPECT_EQ(reinterpret_cast<char*>(&item.cchTextMax) - reinterpret_cast<char*>(&item), 32);
    // Five 8-byte units make 40 bytes, and seven make 56.
    EXPECT_EQ(sizeof(platform::windows::ReadUsnJournalDataV0), 40u);
    EXPECT_EQ(sizeof(platform::windows::UsnJournalDataV0), 56u);
}

} // namespace
} // namespace tessaly
