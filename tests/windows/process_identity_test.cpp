// The process identity calls, the executable's folder and shared libraries of the Windows forms.
// Run with WINEDLLOVERRIDES=shcore=n,b, so that Wine, like Windows, would take a shcore.dll found
// on the search path before its own.
#include "platform/executable.hpp"
#include "platform/process_identity.hpp"
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsProcessIdentity, TheExecutablesFolderHoldsTheTestProgram) {
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(executable_dir(), fs::path(self).parent_path());
    EXPECT_TRUE(fs::exists(executable_dir() / "windows_platform_tests.exe"));
}

TEST(WindowsProcessIdentity, SystemLibrariesComeFromSystem32Only) {
    test::TempDir dir;
    const auto planted = test::beside_tests(L"planted_library.dll");
    ASSERT_TRUE(fs::exists(planted));
    const auto beside_program = test::beside_tests(L"shcore.dll");
    fs::copy_file(planted, dir / "shcore.dll");
    fs::copy_file(planted, beside_program, fs::copy_options::overwrite_existing);
    {
        test::ScopedCwd cwd(dir.path());
        declare_dpi_awareness();
        set_app_user_model_id("corvendi.tessaly.ver1.0");
        EXPECT_FALSE(fs::exists(dir / "planted-library-loaded.txt"))
            << "a shcore.dll from the working or the program's folder was loaded";
    }
    EXPECT_FALSE(GetModuleHandleW(L"planted_library.dll"));
    fs::remove(beside_program);
}

TEST(WindowsSharedLibrary, OpensTheFirstNameThatLoadsAndNeverAPath) {
    const SharedLibrary kernel({"no-such-library.dll", "kernel32.dll"});
    ASSERT_TRUE(kernel.loaded()) << kernel.error();
    EXPECT_TRUE(kernel.function<decltype(&GetTickCount64)>("GetTickCount64"));
    EXPECT_FALSE(kernel.symbol("NoSuchFunction"));

    const SharedLibrary relative({"..\\kernel32.dll", "sub/x.dll"});
    EXPECT_FALSE(relative.loaded());
    const SharedLibrary missing({"no-such-library.dll"});
    EXPECT_FALSE(missing.loaded());
    EXPECT_FALSE(missing.error().empty());
}

TEST(WindowsSharedLibrary, NeverLoadsFromTheWorkingFolder) {
    test::TempDir dir;
    fs::copy_file(test::beside_tests(L"planted_library.dll"), dir / "tessaly-planted.dll");
    test::ScopedCwd cwd(dir.path());
    const SharedLibrary planted({"tessaly-planted.dll"});
    EXPECT_FALSE(planted.loaded());
    EXPECT_FALSE(fs::exists(dir / "planted-library-loaded.txt"));

    const SharedLibrary by_path(dir / "tessaly-planted.dll");
    EXPECT_TRUE(by_path.loaded()) << by_path.error() << " (a library of the program's own, named by full path)";
}

} // namespace
} // namespace tessaly::platform
