/*
 * Holds the word lists from which an editor offers conditions: the kinds of leaf with a starting
 * example each, and the fields, units and operators their values take. Each list is a
 * function-local static, built on the first call and returned by reference, so callers may keep
 * the reference while the program runs. The words repeat those the leaf reader compares against,
 * so a change on one side needs the same change on the other.
 */
#include "back_function/rules/leaf_kinds.hpp"

namespace tessaly::rules {
using config::Json;

const std::vector<LeafKind>& common_leaf_kinds() {
    static const std::vector<LeafKind> kinds = {
        {"name_matches", "Name matches", Json{{"name_matches", ""}}},
        {"path_matches", "Path matches", Json{{"path_matches", ""}}},
        {"size", "Size between", Json{{"size", {{"min", "1 MB"}}}}},
        {"date", "Date", Json{{"date", "modified"}, {"within_last", "7 days"}}},
        {"content_type", "Content type", Json{{"content_type", "image/*"}}},
        {"duplicate_in_destination", "Duplicate in the destination",
         Json{{"duplicate_in_destination", true}}},
        {"media_key", "Media key",
         Json{{"media_key", "Bitrate (kbps)"}, {"operator", "greater than"}, {"value", 128}}},
    };
    return kinds;
}

// The first kind in list order wins, the order read_common_leaf tests in too: an object with both
// "size" and "date" is a size leaf in both places.
std::string common_leaf_kind(const Json& leaf) {
    if (!leaf.is_object()) return {};
    for (const auto& kind : common_leaf_kinds())
        if (leaf.contains(kind.key)) return kind.key;
    return {};
}

const std::vector<std::string>& date_fields() {
    static const std::vector<std::string> words = {"created", "modified", "accessed", "media"};
    return words;
}

const std::vector<std::string>& period_units() {
    static const std::vector<std::string> words = {"minutes", "hours", "days", "weeks"};
    return words;
}

const std::vector<std::string>& range_size_units() {
    static const std::vector<std::string> words = {"B", "KB", "MB", "GB"};
    return words;
}

const std::vector<std::string>& media_key_operators() {
    static const std::vector<std::string> words = {"equals", "not equals", "contains", "greater than",
                                                   "less than"};
    return words;
}

const std::vector<std::string>& content_type_examples() {
    static const std::vector<std::string> words = {"image/*", "application/pdf", "text/*",
                                                   "audio/*", "video/*",         "application/zip"};
    return words;
}

} // namespace tessaly::rules
