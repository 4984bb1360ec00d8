#pragma once
// The lines each benchmark prints beside its own output, for bench/report.sh to gather:
//   RESULT <TAB> measure <TAB> ours <TAB> peer <TAB> unit <TAB> ours/peer <TAB> target
//   SKIP <TAB> measure <TAB> reason        (cannot run here; not a failure)
//   FAIL <TAB> measure <TAB> reason        (should have given a figure and did not)
// A figure without a peer has "-" for peer and ratio. The target reads "ratio<=1.5", "ours>=1", ...
// (the ratio always ours / peer), or "-" for a figure shown for information only.
#include <cstdio>
#include <optional>
#include <string>

namespace tessaly::bench {

inline std::string result_number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}

inline void print_result(const std::string& measure, double ours, std::optional<double> peer,
                         const std::string& unit, const std::string& target) {
    const std::string peer_text = peer ? result_number(*peer) : "-";
    const std::string ratio_text = peer && *peer != 0 ? result_number(ours / *peer) : "-";
    std::printf("RESULT\t%s\t%s\t%s\t%s\t%s\t%s\n", measure.c_str(), result_number(ours).c_str(),
                peer_text.c_str(), unit.c_str(), ratio_text.c_str(), target.c_str());
    std::fflush(stdout);
}

inline void print_skip(const std::string& measure, const std::string& reason) {
    std::printf("SKIP\t%s\t%s\n", measure.c_str(), reason.c_str());
    std::fflush(stdout);
}

inline void print_failure(const std::string& measure, const std::string& reason) {
    std::printf("FAIL\t%s\t%s\n", measure.c_str(), reason.c_str());
    std::fflush(stdout);
}

} // namespace tessaly::bench
