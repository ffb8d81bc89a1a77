#include "manager/control_center/handoff_formats.h"

#include <system_error>

#include "base/text.h"
#include "manager/control_center/projection_shapes.h"

namespace vantoril::manager::control_center {

namespace fs = std::filesystem;

json::Value plugin_tool_entry(const PluginToolDescriptor& tool) {
    const std::string_view trimmed = base::trim_unicode_white_space(tool.description);
    std::string description = trimmed.empty() ? "A tool of the " + tool.plugin_name + " plugin."
                                              : std::string(trimmed) + " (plugin: " + tool.plugin_name + ")";
    json::Value schema = tool.input_schema.is_object() ? tool.input_schema
                                                       : make_object({{"type", json::Value("object")}});
    return make_object({{"description", json::Value(std::move(description))},
                        {"inputSchema", std::move(schema)},
                        {"name", json::Value(tool.name)},
                        {"type", json::Value("function")}});
}

std::vector<std::string> resolve_plugin_arguments(const fs::path& plugin_folder,
                                                  const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        if (!argument.empty() && argument.front() == '-') {
            out.push_back(argument);
            continue;
        }
        const fs::path joined = plugin_folder / argument;
        std::error_code error;
        // is_regular_file follows links; a broken link is not a file.
        if (fs::is_regular_file(joined, error)) out.push_back(joined.string());
        else out.push_back(argument);
    }
    return out;
}

std::string quote_env_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += "\\u00";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::vector<std::string> quoted_env_entries(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [key, value] : env) out.push_back(quote_env_text(key) + "=" + quote_env_text(value));
    return out;
}

bool is_validated_plugin_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return name.front() != '-' && name.front() != '_';
}

Result<std::string> mcp_server_env_table(std::string_view server_name, const std::map<std::string, std::string>& env) {
    if (!is_validated_plugin_name(server_name))
        return fail("Plugin names use lower-case letters, digits, - and _");
    std::string out = "[mcp_servers.";
    out += server_name;
    out += ".env]\n";
    for (const std::string& entry : quoted_env_entries(env)) {
        out += entry;
        out += '\n';
    }
    return out;
}

}  // namespace vantoril::manager::control_center
