/*
 * Writes environment pairs as quoted, escaped text and checks plugin names, working byte by byte
 * without regard to locale.
 */
#include "manager/control_center/handoff_formats.h"

#include <system_error>

#include "base/text.h"
#include "manager/control_center/projection_shapes.h"

namespace vantoril::manager::control_center {

namespace fs = std::filesystem;

std::string quote_env_text(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the b < 0x20 test
        // without this cast.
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
    // Relies on the emptiness check above, since front() needs a character.
    return name.front() != '-' && name.front() != '_';
}

}  // namespace vantoril::manager::control_center
