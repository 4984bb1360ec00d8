// `bench_renaming_preview DIR PHOTO`: the Renaming page's preview of 10,000 photos (copies of the
// JPEG PHOTO) named "{date taken} {counter}" in date-taken order with a regular-expression replace
// and a case change, recomputed after a keystroke in the replace, with the files' facts kept from
// the first preview as the page keeps them. Prints the first preview's time for information and
// the keystroke's against 100 ms.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "back_function/renaming/file_facts.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "bench/result_line.hpp"

namespace fs = std::filesystem;
using tessaly::config::Json;
namespace renaming = tessaly::renaming;

namespace {

double preview_seconds(const std::string& dir, const Json& rules, const Json& transforms,
                       renaming::FactsCache& facts, std::size_t& renamed) {
    renaming::RenameOptions options;
    options.dry_run = true;
    options.transforms = transforms;
    options.order = "media-date";
    options.facts = &facts;
    const auto start = std::chrono::steady_clock::now();
    const auto summary = renaming::run_template_renaming(
        dir, rules, [](const std::string&) {}, options);
    renamed = static_cast<std::size_t>(summary.renamed);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_renaming_preview DIR PHOTO\n";
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    for (int i = 0; i < 10000; ++i)
        fs::copy_file(argv[2], dir / ("IMG_" + std::to_string(i) + ".JPG"), fs::copy_options::skip_existing);
    const Json rules =
        Json::array({Json{{"data_type", "Date Taken"}, {"format", "%Y-%m-%d"}, {"separator", " "}},
                     Json{{"data_type", "Counter"}, {"padding", 5}}});
    const auto chain = [](const std::string& typed) {
        return Json::array({Json{{"type", "replace"},
                                 {"find", "^(\\d{4})-(\\d{2})"},
                                 {"with", typed + " $2.$1"},
                                 {"regex", true}},
                            Json{{"type", "case"}, {"name", "title"}, {"extension", "lower"}}});
    };
    renaming::FactsCache facts;
    std::size_t renamed = 0;
    const double first = preview_seconds(dir.string(), rules, chain("trip"), facts, renamed);
    double best = 1e9;
    std::string typed = "trip";
    for (int keystroke = 0; keystroke < 5; ++keystroke) {
        typed += static_cast<char>('a' + keystroke);
        best = std::min(best, preview_seconds(dir.string(), rules, chain(typed), facts, renamed));
    }
    if (renamed != 10000) {
        tessaly::bench::print_failure("renaming preview: 10,000 names after a keystroke",
                                      "the preview named " + std::to_string(renamed) + " files");
        return 1;
    }
    tessaly::bench::print_result("renaming preview: 10,000 names, first preview", first * 1000, std::nullopt,
                                 "ms", "-");
    tessaly::bench::print_result("renaming preview: 10,000 names after a keystroke", best * 1000,
                                 std::nullopt, "ms", "ours<=100");
    return best <= 0.1 ? 0 : 1;
}
