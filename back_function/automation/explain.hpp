#pragma once

#include <string>
#include <vector>

#include "back_function/automation/criteria.hpp"
#include "back_function/config/json_text.hpp"

namespace tessaly::automation {

// Why the pass would or would not act on the file: per rule in order, whether its test holds, with
// each leaf of its tree, what the file showed it and whether it held; then the rule that acts, as
// acting_rule picks it, or that none does.
std::vector<std::string> explain_rules(const config::Json& rules, FileFacts& file, Clock::time_point now);

} // namespace tessaly::automation
