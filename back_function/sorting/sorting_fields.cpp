#include "back_function/sorting/sorting_fields.hpp"

#include <algorithm>
#include <initializer_list>

namespace tessaly::sorting {

namespace {

constexpr std::string_view RECORD_TEXT_FIELDS[] = {"Color Space", "Resolution",  "Aspect Ratio", "Codec",
                                                   "Audio Codec", "Compression", "Mode"};
constexpr std::string_view RECORD_NUMBER_FIELDS[] = {"GPS Latitude",   "GPS Longitude", "Sample rate (Hz)",
                                                     "Bitrate (kbps)", "Framerate",     "Length (min)",
                                                     "Channels",       "Bit Depth"};
constexpr std::string_view NUMBER_CONTAINS_FIELDS[] = {"Length (min)", "Bitrate (kbps)", "Sample rate (Hz)",
                                                       "Channels", "Bit Depth"};
constexpr std::string_view RECORD_DATE_FIELDS[] = {"Created", "Modified", "Accessed"};
// Numbers the editor asks to be typed: they rarely repeat from file to file.
constexpr std::string_view TYPED_NUMBER_FIELDS[] = {"GPS Latitude", "GPS Longitude", "Framerate"};

template <std::size_t N> bool listed_in(const std::string_view (&list)[N], std::string_view field) {
    return std::find(std::begin(list), std::end(list), field) != std::end(list);
}

} // namespace

FieldClass field_class(std::string_view field) {
    if (field == "Extension") return FieldClass::Extension;
    if (field == "Name") return FieldClass::Name;
    if (field == "Size") return FieldClass::Size;
    if (listed_in(RECORD_TEXT_FIELDS, field)) return FieldClass::Text;
    if (listed_in(RECORD_NUMBER_FIELDS, field)) return FieldClass::Number;
    if (listed_in(RECORD_DATE_FIELDS, field)) return FieldClass::Date;
    return FieldClass::Other;
}

bool offers_contains(std::string_view field) {
    return listed_in(NUMBER_CONTAINS_FIELDS, field);
}

const std::vector<std::string>& first_fields() {
    static const std::vector<std::string> fields = {"Extension", "Name", "Size", "Created"};
    return fields;
}

const std::vector<std::string>& fields_never_offered() {
    static const std::vector<std::string> fields = {"Path", "Directory", "Full Name", "Extension",
                                                    "Name", "Size",      "Created"};
    return fields;
}

ValueInput value_input(std::string_view field) {
    const FieldClass kind = field_class(field);
    if (kind == FieldClass::Extension || kind == FieldClass::Text) return ValueInput::Choice;
    if (kind == FieldClass::Size) return ValueInput::Size;
    if (kind == FieldClass::Date) return ValueInput::Date;
    if (kind == FieldClass::Name || listed_in(TYPED_NUMBER_FIELDS, field)) return ValueInput::Text;
    return ValueInput::ChoiceOrText;
}

const std::vector<std::string>& size_units() {
    static const std::vector<std::string> units = {"KB", "MB", "GB"};
    return units;
}

std::vector<std::string> operators_for(std::string_view field) {
    switch (value_input(field)) {
    case ValueInput::Choice:
        return {"equals"};
    case ValueInput::Size:
        return {"greater than", "less than"};
    case ValueInput::Date:
        return {"greater than", "less than", "equals"};
    case ValueInput::Text:
        if (field == "Name") return {"equals", "contains", "starts with", "ends with"};
        return {"greater than", "less than", "equals"};
    case ValueInput::ChoiceOrText:
        break;
    }
    return {"equals", "contains", "greater than", "less than"};
}

std::string default_operator(std::string_view field) {
    if (field == "Name") return "contains";
    const ValueInput input = value_input(field);
    if (input == ValueInput::Size || input == ValueInput::Date || input == ValueInput::Text)
        return "greater than";
    return "equals";
}

} // namespace tessaly::sorting
