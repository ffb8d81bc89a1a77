/*
 * Turns a tool name and its arguments into a request ID by hashing both as one seed, so that a
 * repeated call yields the same ID. When the built-in table marks the tool PerCall and none of its
 * keying arguments has a value, a second hash over process, clock and counter is appended to tell
 * repeats apart.
 */
#include "tools/request_ids.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "json/writer.h"
#include "base/digests.h"
#include "tools/tool_table.h"

namespace vantoril::tools {
namespace {

std::atomic<std::uint64_t> unique_counter{0};

// Containers are walked recursively and keys go out without quotes, while scalars keep their JSON
// form: {"a":[1,"x"]} gives {a:[1,"x"]}.
void append_canonical(std::string& out, const json::Value& value) {
    if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value.as_array()) {
            if (!first) out.push_back(',');
            first = false;
            append_canonical(out, element);
        }
        out.push_back(']');
    } else if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.as_object()) {
            if (!first) out.push_back(',');
            first = false;
            out.append(key);
            out.push_back(':');
            append_canonical(out, member);
        }
        out.push_back('}');
    } else {
        out.append(json::write_compact(value));
    }
}

bool has_non_null(const json::Value& arguments, std::string_view key) {
    const json::Value* member = arguments.find(key);
    return member && !member->is_null();
}

bool needs_unique_id(std::string_view tool, const json::Value& arguments) {
    const AgentTool* known = builtin_tool_table().find(tool);
    if (!known || known->request_ids != RequestIds::PerCall) return false;
    // An empty keyed_by makes none_of true, so such a PerCall tool gets the suffix on each call. A
    // key holding 0 or an empty string still counts as given; only null and absence do not.
    return std::none_of(known->keyed_by.begin(), known->keyed_by.end(),
                        [&](std::string_view key) { return has_non_null(arguments, key); });
}

}  // namespace

std::string canonical_json_text(const json::Value& value) {
    std::string out;
    append_canonical(out, value);
    return out;
}

std::string derive_tool_request_id(std::string_view tool, const json::Value& arguments) {
    std::string seed(tool);
    seed.push_back('\x1f');
    seed.append(canonical_json_text(arguments));
    std::string id = "mcp-" + base::fnv1a_hex_digest(seed);
    if (!needs_unique_id(tool, arguments)) return id;

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::uint64_t time = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
    // The counter separates calls that read the same clock value, and the process ID separates
    // processes whose counters both start at 0.
    std::uint64_t counter = unique_counter.fetch_add(1);
    std::string uniqueness = std::to_string(::getpid()) + '\x1f' + std::to_string(time) + '\x1f' + std::to_string(counter);
    return id + "-r" + base::fnv1a_hex_digest(uniqueness);
}

}  // namespace vantoril::tools
