#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.hpp"

namespace tessaly::runs {

// The file operations a run performs for the user, as they are recorded.
enum class OperationKind {
    CreateFolder, // a folder that did not exist
    Move,         // a file into another folder (within a volume a rename, across volumes a verified copy)
    Rename,       // a file within its folder
    Copy,         // a file copied into another folder, keeping its times; the source stays
    Trash,        // a file into the recycle bin
    Restore,      // a file out of the recycle bin
    Delete,       // a file removed for good
    RemoveFolder, // an empty folder taken away again
    // A desktop icon put into a zone's slot: shown in previews, never recorded, since the file stays.
    PlaceIcon,
};

// "create_folder", "move", "rename", "copy", "trash", "restore", "delete", "remove_folder", "place_icon": the
// names stored in the record and printed by tessaly-cli.
std::string_view kind_name(OperationKind kind);
std::optional<OperationKind> kind_from_name(std::string_view name);

// When the planned target is found taken at the moment of the operation (another program took
// the name after the plan was made), the name to try next is prefix + n + suffix, n counting on.
struct CountOn {
    std::string prefix; // the folder's path, a separator and the name's part before the number
    std::string suffix; // the part after it, the extension included
    int next = 1;
};

// One operation of a plan, before it is done.
struct PlannedOperation {
    OperationKind kind = OperationKind::Move;
    std::string source; // the file or folder acted on (UTF-8 text, or the exact bytes of a Linux name)
    std::string target; // Move, Rename, Restore: where it goes; Trash: empty
    std::string label;  // what chose it, short: the group, rule or zone ("group \"Photos\"")
    std::string reason; // why, for people: the criterion that matched, or what the undo restores
    // The source as the plan saw it; when another or a changed file is there at the moment of the
    // operation, it is left alone. Absent for folders to be created.
    std::optional<platform::FileIdentity> expected;
    // A taken target: count on to a free name; absent: the file stays where it is.
    std::optional<CountOn> count_on;
};

} // namespace tessaly::runs
