/*
 * Splits the replacement text of a regex replace into pieces once, then uses them for every match.
 * The constructor turns the text into literal stretches and references to a group, the prefix or
 * the suffix. `replace` walks the matches, copies the text between them and has `append` write the
 * pieces for each one. `replace` leaves the pieces unchanged, so one object serves many subjects.
 */
#include "back_function/renaming/regex_replacement.hpp"

namespace tessaly::renaming {

RegexReplacement::RegexReplacement(std::string_view with, std::size_t groups) {
    // Neighbouring literals join into one piece: "a$$b" ends as the single text "a$b".
    const auto text = [this](std::string_view s) {
        if (s.empty()) return;
        if (pieces_.empty() || pieces_.back().kind != Piece::Kind::Text) pieces_.push_back({});
        pieces_.back().text += s;
    };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < with.size()) {
        const std::size_t dollar = with.find('$', i);
        text(with.substr(i, dollar == std::string_view::npos ? std::string_view::npos : dollar - i));
        if (dollar == std::string_view::npos) break;
        i = dollar + 1;
        if (i == with.size()) {
            text("$");
        } else if (with[i] == '$') {
            text("$"), ++i;
        } else if (with[i] == '&') {
            pieces_.push_back({Piece::Kind::Group, {}, 0}), ++i;
        } else if (with[i] == '`') {
            pieces_.push_back({Piece::Kind::Before, {}, 0}), ++i;
        } else if (with[i] == '\'') {
            pieces_.push_back({Piece::Kind::After, {}, 0}), ++i;
        } else if (is_digit(with[i])) {
            // Two digits when two follow, as std::regex_replace reads them.
            std::size_t number = static_cast<std::size_t>(with[i++] - '0');
            // With one group in the expression, "$12" is read as 12 and gives nothing, not group 1
            // followed by "2".
            if (i < with.size() && is_digit(with[i]))
                number = number * 10 + static_cast<std::size_t>(with[i++] - '0');
            if (number <= groups) pieces_.push_back({Piece::Kind::Group, {}, number});
        } else {
            // `i` stays on the character after the dollar, so the next round reads it as plain
            // text.
            text("$");
        }
    }
}

void RegexReplacement::append(std::string& out, const std::smatch& match) const {
    for (const auto& piece : pieces_) {
        switch (piece.kind) {
        case Piece::Kind::Text:
            out += piece.text;
            break;
        case Piece::Kind::Group:
            // A group that took no part in the match adds nothing.
            if (match[piece.group].matched) out.append(match[piece.group].first, match[piece.group].second);
            break;
        case Piece::Kind::Before:
            if (match.prefix().matched) out.append(match.prefix().first, match.prefix().second);
            break;
        case Piece::Kind::After:
            if (match.suffix().matched) out.append(match.suffix().first, match.suffix().second);
            break;
        }
    }
}

std::string RegexReplacement::replace(const std::string& subject, const std::regex& pattern, bool all) const {
    // The iterator steps over empty matches as std::regex_replace does.
    std::sregex_iterator it(subject.begin(), subject.end(), pattern);
    const std::sregex_iterator end;
    if (it == end) return subject;
    std::string out;
    out.reserve(subject.size() + 16);
    auto rest = subject.cbegin();
    for (; it != end; ++it) {
        // The prefix starts where the previous match ended, so text between matches is copied
        // once.
        out.append(it->prefix().first, it->prefix().second);
        append(out, *it);
        // Marks where the untouched tail begins, also when the loop stops after the first match.
        rest = it->suffix().first;
        if (!all) break;
    }
    out.append(rest, subject.cend());
    return out;
}

} // namespace tessaly::renaming
