// The process identity calls, the executable's folder and shared libraries of the Windows forms.
// Run with WINEDLLOVERRIDES=shcore=n,b, so that Wine, like Windows, would take a shcore.dll found
// on the search path before its own.
#include "platform/child_process.hpp"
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
    // A fresh process, so that no shcore.dll is loaded before the call; the planted one sits
    // beside the program and in the working folder.
    test::TempDir dir;
    fs::copy_file(test::beside_tests(L"identity_probe.exe"), dir / "identity_probe.exe");
    fs::copy_file(test::beside_tests(L"planted_library.dll"), dir / "shcore.dll");
    std::unique_ptr<ChildProcess> probe;
    {
        test::ScopedCwd cwd(dir.path());
        probe = spawn_child(dir / "identity_probe.exe", {});
    }
    ASSERT_TRUE(probe);
    std::string loaded;
    ASSERT_EQ(probe->read_line(loaded, std::chrono::seconds(20)), ReadResult::Line);
    probe->kill();
    EXPECT_FALSE(fs::exists(dir / "planted-library-loaded.txt")) << "the planted shcore.dll was loaded";
    if (loaded != "none") {
        wchar_t folder[MAX_PATH] = {};
        GetSystemDirectoryW(folder, MAX_PATH);
        EXPECT_EQ(_wcsicmp(fs::path(loaded).parent_path().c_str(), folder), 0) << loaded;
    }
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
    EXPECT_TRUE(by_path.loaded()) << by_path.error()
                                  << " (a library of the program's own, named by full path)";
}

TEST(WindowsSharedLibrary, ALibraryByPathTakesItsDependencyFromItsOwnFolderOnly) {
    // The library's dependency is planted in the working folder only: it must not load from there.
    test::TempDir dir;
    const auto own = dir / "program";
    const auto work = dir / "settings";
    fs::create_directories(own);
    fs::create_directories(work);
    fs::copy_file(test::beside_tests(L"dependent_library.dll"), own / "dependent_library.dll");
    fs::copy_file(test::beside_tests(L"tessaly_dependency.dll"), work / "tessaly_dependency.dll");
    {
        test::ScopedCwd cwd(work);
        const SharedLibrary planted(own / "dependent_library.dll");
        EXPECT_FALSE(fs::exists(work / "planted-library-loaded.txt"))
            << "the dependency was taken from the working folder";
        EXPECT_FALSE(planted.loaded()) << "loaded without its dependency beside it";
        EXPECT_FALSE(planted.error().empty());
    }
    // Beside it, the dependency is found.
    fs::copy_file(test::beside_tests(L"tessaly_dependency.dll"), own / "tessaly_dependency.dll");
    test::ScopedCwd cwd(dir.path());
    const SharedLibrary beside(own / "dependent_library.dll");
    ASSERT_TRUE(beside.loaded()) << beside.error();
    EXPECT_TRUE(beside.symbol("dependent_call"));
    wchar_t taken[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(GetModuleHandleW(L"tessaly_dependency.dll"), taken, MAX_PATH), 0u);
    EXPECT_EQ(_wcsicmp(fs::path(taken).parent_path().c_str(), own.c_str()), 0) << fs::path(taken).string();
}

} // namespace
} // namespace tessaly::platform
