#include "platform/recycle_bin.hpp"

#include <string>

namespace tessaly::platform {
namespace {

class RecycleRefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "recycle bin"; }
    std::string message(int value) const override {
        switch (static_cast<RecycleRefusal>(value)) {
        case RecycleRefusal::NoRecycleBin:
            return "the drive keeps no recycle bin, so the item would be deleted for good; it was left in "
                   "place";
        case RecycleRefusal::CannotRecycle:
            return "the recycle bin cannot take the item, so it would be deleted for good; it was left in "
                   "place";
        case RecycleRefusal::NoTrashOnVolume:
            return "there is no trash on this volume that Tessaly may use: none of this user's is there and "
                   "none may be made; the item was left in place";
        case RecycleRefusal::TrashNotPrivate:
            return "there is no trash on this volume that Tessaly may use: the trash folder for this user is "
                   "not a private folder of this user's own (another user's, open to others, or a link); "
                   "the item was left in place";
        }
        return "the item cannot be recycled";
    }
};

} // namespace

std::error_code make_error_code(RecycleRefusal refusal) {
    // Error categories are compared by address, so every refusal must share this one object.
    static const RecycleRefusalCategory category;
    return {static_cast<int>(refusal), category};
}

} // namespace tessaly::platform
