#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::sorting {

// The fields of a group's criteria ({"field", "operator", "value"}), defined once for the engine
// that tests them and the editor that offers them.

// What the engine compares for a field.
enum class FieldClass {
    Extension, // the name's extension, "equals" without regard to letter case
    Name,      // the file name
    Size,      // the length, against a number and a unit
    Text,      // a record text, "equals"
    Number,    // a record number
    Date,      // a record date, against [day, month, year]
    Other,     // never met
};
FieldClass field_class(std::string_view field);
// The number fields whose value is also looked for in the record's value written as text.
bool offers_contains(std::string_view field);

// The fields the editor offers before any file is known; further fields are the records' keys
// except those of `fields_never_offered`.
const std::vector<std::string>& first_fields();
const std::vector<std::string>& fields_never_offered();

// How the editor asks for a field's value.
enum class ValueInput {
    Choice,       // one of the values the files hold
    Size,         // a number and a unit of size_units()
    Date,         // day, month, year
    Text,         // typed
    ChoiceOrText, // the files' values when there are any, else typed
};
ValueInput value_input(std::string_view field);
const std::vector<std::string>& size_units();

// The operators the editor offers for a field, in order, and the one it starts with.
std::vector<std::string> operators_for(std::string_view field);
std::string default_operator(std::string_view field);

} // namespace tessaly::sorting
