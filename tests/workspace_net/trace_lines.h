#pragma once
// The lines a connection trace wrote, taken from any thread.
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workspace_net/connection_trace.h"

namespace vantoril::workspace_net {

struct TraceLines {
    std::mutex mu;
    std::vector<std::string> lines;
    ConnectionTrace::LineSink sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mu);
            lines.emplace_back(line);
        };
    }
    // The first capture of `pattern` in every line that matches it.
    std::multiset<std::string> captures(const std::string& pattern) {
        std::lock_guard lock(mu);
        std::multiset<std::string> out;
        const std::regex re(pattern);
        for (const std::string& line : lines) {
            std::smatch m;
            if (std::regex_search(line, m, re)) out.insert(m[1].str() + (m.size() > 2 ? " " + m[2].str() : ""));
        }
        return out;
    }
};

}  // namespace vantoril::workspace_net
