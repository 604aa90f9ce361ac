#pragma once
// Reading what a service wrote to its standard error (its log): the lines
// that hold given parts, and whether every line is in the log's one format.
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The lines of `text` that hold every one of `parts`.
inline std::vector<std::string> linesWith(const std::string& text, std::initializer_list<std::string_view> parts) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (auto p : parts) all = all && line.find(p) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

// Whether `line` starts as every line of `service`'s log does: the local
// time to the millisecond, the service, the level and the event.
inline bool isLogLine(const std::string& line, const std::string& service) {
    const std::regex start(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} )" + service +
                           R"( (INFO|WARN|ERROR) event=[a-z-]+( |$))");
    return std::regex_search(line, start);
}

// The lines of `text` that are not in the log's format (empty lines aside).
inline std::vector<std::string> strayLines(const std::string& text, const std::string& service) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && !isLogLine(line, service)) out.push_back(line);
    return out;
}

}  // namespace testsupport
