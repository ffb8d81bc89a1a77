#pragma once
// Plugin server definitions and tool entries kept with workspace plugins.
#include <map>
#include <string>
#include <vector>

#include "json/value.h"

namespace vantoril::storage {

struct PluginServer {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // ordered by name bytes

    bool operator==(const PluginServer&) const = default;
};

// One tool a plugin offers; read inside a plugin entry or a tool list by the
// declaration's generic reader, in object or array form.
struct Tool {
    std::string name;
    std::string description;
    json::Value input_schema;  // any JSON value, null by default

    bool operator==(const Tool&) const = default;
};

// A tab.json of a workspace tab folder; never written.
struct TabManifest {
    std::string name;
    std::string description;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool panel = true;
    std::string url;
    bool private_ = false;

    bool operator==(const TabManifest&) const = default;
};

}  // namespace vantoril::storage
