#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "back_function/common/paths.hpp"

namespace tessaly::test {
namespace fs = std::filesystem;

namespace {

// Runs recorded by the programs and engines under test (and their children) go to a state
// folder of the build, never into the user's own record of runs; a test that looks at the
// record sets its own. The Windows tests build no record of runs (no SQLite for mingw), so they
// leave the variable alone.
#ifdef TESSALY_TEST_STATE_DIR
const bool state_folder_set = [] { return ::setenv("XDG_STATE_HOME", TESSALY_TEST_STATE_DIR, 1) == 0; }();
#endif

} // namespace

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            fs::temp_directory_path() / ("tessaly-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view name) const {
    return path_ / fs::path(std::u8string(name.begin(), name.end()));
}

fs::path TempDir::write(std::string_view name, std::string_view content) const {
    const auto p = *this / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}
ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

namespace {

// The Windows C runtime names these calls differently; an empty value there removes the variable.
void set_variable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void remove_variable(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

} // namespace

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    const char* old = std::getenv(name_.c_str());
    had_previous_ = old != nullptr;
    if (old) previous_ = old;
    set_variable(name_, value);
}

ScopedEnv::~ScopedEnv() {
    if (had_previous_)
        set_variable(name_, previous_);
    else
        remove_variable(name_);
}

const char* source_dir() {
    return TESSALY_SOURCE_DIR;
}

fs::path fixture(std::string_view name) {
    return fs::path(TESSALY_FIXTURES_DIR) / name;
}

std::string u8(const std::filesystem::path& path) {
    return common::to_utf8(path);
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace tessaly::test
