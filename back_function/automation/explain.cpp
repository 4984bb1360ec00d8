/*
 * Tries each compiled rule on one file and writes the outcome as text lines, then lets acting_rule
 * choose as it does when a pass is planned, so the last line names the rule that would act.
 */
#include "back_function/automation/explain.hpp"

#include "back_function/automation/pass_rules.hpp"

namespace tessaly::automation {

std::vector<std::string> explain_rules(const config::Json& rules, FileFacts& file, Clock::time_point now) {
    const std::vector<PassRule> compiled = compile_rules(rules);
    std::vector<std::string> lines;
    const auto label = [](const PassRule& rule) {
        const std::string_view action = action_name(rule.action);
        return "rule " + std::to_string(rule.number) + " (" +
               (action.empty() ? "no action" : std::string(action)) + ")";
    };
    for (const PassRule& rule : compiled) {
        const rules::TestContext context{now, rule_destination(rule)};
        lines.push_back(label(rule) + ": " + (rule.test.test(file, context) ? "holds" : "does not hold"));
        for (const auto& line : rule.test.explain(file, context))
            lines.push_back("  " + line);
    }
    // A rule without an action may hold above and still not act, so this need not be the first
    // rule that "holds".
    if (const PassRule* acting = acting_rule(compiled, file, now))
        lines.push_back("Acts: " + label(*acting) + ", the first rule with an action that holds");
    else
        lines.push_back("Acts: none; the pass leaves " + file.name() + " alone");
    return lines;
}

} // namespace tessaly::automation
