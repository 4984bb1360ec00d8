#pragma once

#include <string>
#include <string_view>

struct sqlite3;
struct Fts5Tokenizer;

namespace tessaly::history {

// Folds text as the history's trigram text index does (by SQLite's own tokenizer), so that a row
// can be checked for a phrase without asking the index, which is slow for phrases of many common
// trigrams. Tied to the connection it was made on.
class IndexFold {
public:
    // Throws common::SqliteError when the connection has no trigram tokenizer.
    explicit IndexFold(sqlite3* db);
    ~IndexFold();
    IndexFold(const IndexFold&) = delete;
    IndexFold& operator=(const IndexFold&) = delete;

    // The text folded, one code point for each of the text's; empty for fewer than three.
    std::string fold(std::string_view text) const;

private:
    struct Api;
    Api* api_ = nullptr;
    Fts5Tokenizer* tokenizer_ = nullptr;
};

} // namespace tessaly::history
