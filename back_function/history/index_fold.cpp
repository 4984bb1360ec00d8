/*
 * Runs SQLite's own FTS5 trigram tokenizer directly on a string and joins its overlapping tokens
 * back into one folded text. The constructor fetches the FTS5 interface through the connection,
 * looks the tokenizer up and creates an instance of it. Each fold() passes a fresh string as the
 * context, which add_token extends token by token.
 */
#include "back_function/history/index_fold.hpp"

#include <limits>

#include <sqlite3.h>

#include "back_function/common/sqlite_error.hpp"

namespace tessaly::history {

struct IndexFold::Api {
    fts5_tokenizer methods{};
};

namespace {

fts5_api* fts5_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        // FTS5 writes its interface through this pointer during the step, and only if the type
        // string matches exactly; otherwise `api` stays null, which the constructor reports.
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

// Each token is three folded code points, one token per position: the first token and the
// last code point of each one after it give the folded text.
int add_token(void* context, int /*flags*/, const char* token, int size, int /*start*/, int /*end*/) {
    auto& out = *static_cast<std::string*>(context);
    const std::string_view t(token, static_cast<std::size_t>(size));
    if (out.empty()) {
        out = t;
        return SQLITE_OK;
    }
    std::size_t last = t.size();
    // Steps back over UTF-8 continuation bytes to the last code point's lead byte: after "abc",
    // the token "bcd" adds just "d".
    while (last > 0 && (static_cast<unsigned char>(t[last - 1]) & 0xC0) == 0x80)
        --last;
    out += t.substr(last == 0 ? 0 : last - 1);
    return SQLITE_OK;
}

} // namespace

IndexFold::IndexFold(sqlite3* db) : api_(new Api) {
    fts5_api* fts5 = fts5_of(db);
    void* context = nullptr;
    if (!fts5 || fts5->xFindTokenizer(fts5, "trigram", &context, &api_->methods) != SQLITE_OK ||
        api_->methods.xCreate(context, nullptr, 0, &tokenizer_) != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so this is freed here.
        delete api_;
        throw common::SqliteError(SQLITE_ERROR, "SQLite has no trigram tokenizer here");
    }
}

IndexFold::~IndexFold() {
    if (tokenizer_) api_->methods.xDelete(tokenizer_);
    delete api_;
}

std::string IndexFold::fold(std::string_view text) const {
    std::string out;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return out;
    api_->methods.xTokenize(tokenizer_, &out, FTS5_TOKENIZE_DOCUMENT, text.data(),
                            static_cast<int>(text.size()), add_token);
    return out;
}

} // namespace tessaly::history
