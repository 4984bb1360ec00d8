/*
 * Keeps sorting profiles as members of one JSON object on disk. No contents are held between
 * calls: a question goes through read(), and a change reads the object, edits it in memory and
 * hands the whole of it to write(). load() also checks the shape of what it finds and answers with
 * a status, while save() stores the parts it is given unchecked.
 */
#include "back_function/sorting/sorting_profiles.hpp"

namespace tessaly::sorting {

using config::Json;

Json SortingProfiles::read(std::string* error) const {
    config::SettingsFile file(path_, report_);
    Json profiles = file.read_or(Json::object());
    if (error && file.damaged()) *error = file.error();
    return profiles;
}

config::SettingsFile::Saved SortingProfiles::write(const Json& profiles) {
    return config::SettingsFile(path_, report_, config::SettingsFile::same_type_as(Json::object()))
        .save(profiles, 1);
}

std::vector<std::string> SortingProfiles::names() const {
    std::vector<std::string> out;
    const Json profiles = read();
    for (const auto& [name, profile] : profiles.items())
        out.push_back(name);
    return out;
}

bool SortingProfiles::contains(const std::string& name) const {
    return read().contains(name);
}

ProfileLoad SortingProfiles::load(const std::string& name) const {
    ProfileLoad result;
    const Json profiles = read(&result.error);
    // A non-empty error text is what marks the file as unreadable; without this test the empty
    // object that read() gives would pass for NotFound.
    if (!result.error.empty()) {
        result.status = ProfileLoad::Status::Unreadable;
        return result;
    }
    const auto it = profiles.find(name);
    // Null, {}, [] and "" count as no profile, but a bare number such as 0 gets past this test and
    // ends as Invalid.
    if (it == profiles.end() || it->is_null() || (it->is_structured() && it->empty()) ||
        (it->is_string() && it->get_ref<const std::string&>().empty()))
        return result;
    const Json& profile = *it;
    const auto invalid = [&](std::string why) {
        result.status = ProfileLoad::Status::Invalid;
        result.error = std::move(why);
        return result;
    };
    if (!profile.is_object()) return invalid("the profile is not an object");
    const Json tree = profile.contains("folder_tree") ? profile["folder_tree"] : Json::object();
    if (!tree.is_object()) return invalid("its folder_tree is not an object");
    result.folder_tree = tree;
    const Json groups = profile.contains("groups") ? profile["groups"] : Json::array();
    if (!groups.is_array()) return invalid("its groups are not a list");
    for (const auto& g : groups)
        if (!g.is_object()) return invalid("a group is not an object");
    result.groups = groups;
    result.status = ProfileLoad::Status::Loaded;
    return result;
}

config::SettingsFile::Saved SortingProfiles::save(const std::string& name, const SortingProfile& profile) {
    Json profiles = read();
    // The whole value is replaced, so other members this profile had are dropped.
    profiles[name] = Json{{"folder_tree", profile.folder_tree}, {"groups", profile.groups}};
    return write(profiles);
}

std::optional<config::SettingsFile::Saved> SortingProfiles::remove(const std::string& name) {
    Json profiles = read();
    // Leaving before write() also means that an unreadable file, which reads as empty, is not
    // overwritten by a removal.
    if (!profiles.contains(name)) return std::nullopt;
    profiles.erase(name);
    return write(profiles);
}

std::optional<std::string> SortingProfiles::name_refusal(const std::string& name) {
    if (name == CUSTOM_PROFILE) return std::string("'Custom' is reserved.");
    return std::nullopt;
}

} // namespace tessaly::sorting
