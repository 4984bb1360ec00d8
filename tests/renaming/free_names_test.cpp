/*
 * Checks a search that remembers what it has tried against a plain one that starts over for every
 * file. Both count up to the first free name and answer with nothing when they come to the file's
 * own name first. The folder is a set of names that the search sees only through a callback, and
 * names given up or taken by a rename are reported to it with freed or renamed. One test compares
 * the answers over random runs, the other counts the calls of the callback.
 */
#include "back_function/renaming/free_names.hpp"

#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace tessaly::renaming {
namespace {

// The search as made afresh for every file.
std::optional<std::string> fresh_search(const std::set<std::string>& folder, const std::string& joined,
                                        const std::string& ext, const std::string& own,
                                        const FreeNameNumbering& numbering = {}) {
    // For a and .jpg this tries a.jpg, a_1.jpg, a_2.jpg and so on. It ends because the folder is
    // finite.
    for (int counter = 0;; ++counter) {
        const std::string name =
            counter == 0 ? joined + ext
                         : joined + numbering.before + std::to_string(counter) + numbering.after + ext;
        // Comes before the lookup, because the file's own name is in the folder and would count as
        // taken. A free name met earlier still wins: a_2.jpg becomes a_1.jpg if that is free.
        if (name == own) return std::nullopt;
        if (!folder.count(name)) return name;
    }
}

// Files renamed one after another to a few wanted names, among files that already carry such
// names with counters (which the run renames, deletes or moves away, freeing them): the remembered
// search gives what the fresh one gives, every time, in either numbering.
TEST(FreeNameSearch, AgreesWithAFreshSearchForEveryFile) {
    const FreeNameNumbering numberings[] = {{"_", ""}, {"_(", ")"}};
    for (const auto& numbering : numberings) {
        // The fixed seed repeats the same runs, so a failure can be found again by its round and
        // file.
        std::mt19937 rng(20241221);
        for (int round = 0; round < 20; ++round) {
            std::set<std::string> folder;
            std::vector<std::string> files;
            // The third name is the first with a counter, so the two series meet: a_1.jpg can be
            // wanted outright or reached as the second try for a.
            const std::vector<std::string> wanted = {"a", "b",
                                                     "a" + numbering.before + "1" + numbering.after};
            for (int i = 0; i < 40; ++i) {
                const int kind = static_cast<int>(rng() % 3);
                std::string name = kind == 0   ? "f" + std::to_string(i) + ".jpg"
                                   : kind == 1 ? wanted[rng() % 3] + numbering.before +
                                                     std::to_string(rng() % 6) + numbering.after + ".jpg"
                                               : wanted[rng() % 3] + ".jpg";
                // Random names can repeat; each one stands for a single file.
                if (folder.insert(name).second) files.push_back(name);
            }
            FreeNameSearch search([&](const std::string& n) { return folder.count(n) > 0; }, numbering);
            for (const auto& file : files) {
                const std::string context =
                    numbering.before + " round " + std::to_string(round) + ", file " + file;
                if (rng() % 6 == 0) { // deleted or moved out instead
                    folder.erase(file);
                    search.freed(file);
                    continue;
                }
                const std::string joined = wanted[rng() % wanted.size()];
                const auto expected = fresh_search(folder, joined, ".jpg", file, numbering);
                const auto got = search.find(joined, ".jpg", file);
                ASSERT_EQ(got, expected) << context << ", joined " << joined;
                if (got && rng() % 5 != 0) { // now and then a rename fails and nothing changes
                    folder.erase(file);
                    folder.insert(*got);
                    search.renamed(file, *got);
                }
            }
        }
    }
}

TEST(FreeNameSearch, ManyFilesForOneNameLookAtEachNameOnce) {
    std::set<std::string> folder;
    int looks = 0;
    FreeNameSearch search([&](const std::string& n) {
        ++looks;
        return folder.count(n) > 0;
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string own = "IMG_" + std::to_string(i) + ".jpg";
        // This name is added without telling the search. It shares nothing with the series that
        // starts at 20240101.
        folder.insert(own);
        const auto name = search.find("20240101", ".jpg", own);
        ASSERT_EQ(name, i == 0 ? "20240101.jpg" : "20240101_" + std::to_string(i) + ".jpg");
        folder.erase(own);
        folder.insert(*name);
        search.renamed(own, *name);
    }
    // One look for each file, because every search goes on where the last one ended. Starting over
    // would take 1 + 2 + ... + 2000 = 2001000 looks.
    EXPECT_EQ(looks, 2000);
}

} // namespace
} // namespace tessaly::renaming
