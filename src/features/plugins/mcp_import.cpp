/*
 * Reads plugin servers out of three configuration formats: JSON with an "mcpServers" object, JSON
 * with an "mcp" object, and TOML with "mcp_servers" tables. The parsers share one result, in which
 * a usable entry becomes a server and an unusable one becomes a line of skipped text with its
 * reason. A document that cannot be parsed fails as a whole, whereas a bad entry does not stop the
 * ones after it. For TOML, a small reader first flattens the document into full key paths with
 * values, and the entries are then assembled from those paths. Servers from all three formats must
 * pass the storage rules before they are taken.
 */
#include "features/plugins/mcp_import.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "json/text_reader.h"
#include "storage/plugin_checks.h"

namespace vantoril::plugins {
namespace {

// A type that is missing or not a string counts as stdio.
bool is_stdio_entry(const json::Value& entry) {
    // A type other than "stdio" rules the entry out even when it also has a command; without a
    // type, a text command is enough.
    const auto type = json::member_string(entry, "type");
    return (!type || *type == "stdio") && json::member_string(entry, "command");
}

// Text elements of "args" in order; anything else is dropped.
std::vector<std::string> mcp_entry_args(const json::Value& entry) {
    // Non-text elements leave no gap: ["-p", 80, "x"] becomes "-p", "x".
    std::vector<std::string> args;
    if (const json::Value* list = entry.find("args"); list && list->is_array())
        for (const auto& arg : list->as_array())
            if (arg.is_string()) args.emplace_back(arg.as_string());
    return args;
}

// Entries of "env" whose values are texts.
std::map<std::string, std::string> mcp_entry_env(const json::Value& entry) {
    // A number or boolean is left out rather than turned into text, so {"PORT": 80} sets nothing.
    std::map<std::string, std::string> env;
    if (const json::Value* map = entry.find("env"); map && map->is_object())
        for (const auto& [key, value] : map->as_object())
            if (value.is_string()) env.emplace(std::string(key), std::string(value.as_string()));
    return env;
}

}  // namespace

Result<McpJsonImport> parse_mcp_json_servers(std::string_view text) {
    auto document = json::parse_bytes(text);
    if (!document) return fail("Not valid JSON: " + document.error());
    // Here a missing section is an error, unlike in parse_opencode_json_servers, where it means
    // that there are no servers.
    const json::Value* servers = document->find("mcpServers");
    if (!servers || !servers->is_object()) return fail("The file has no \"mcpServers\" object");

    McpJsonImport out;
    // Objects keep their keys in ascending byte order.
    for (const auto& [key, entry] : servers->as_object()) {
        const std::string name(key);
        if (!is_stdio_entry(entry)) {
            out.skipped.push_back(name + " (not a stdio server)");
            continue;
        }
        // The command can be dereferenced without a check because is_stdio_entry has already found
        // it to be a string.
        storage::PluginServer server{name, std::string(*json::member_string(entry, "command")), mcp_entry_args(entry),
                                     mcp_entry_env(entry)};
        if (auto valid = storage::validate_plugin_server(server); !valid) {
            out.skipped.push_back(name + " (" + valid.error() + ")");
            continue;
        }
        out.servers.push_back(std::move(server));
    }
    return out;
}

namespace {

// Takes a server when it passes the plugin rules; else notes why not.
void take_server(McpJsonImport& out, storage::PluginServer server) {
    // The name is read for the skipped text before the server is moved, which happens only on the
    // path that accepts it.
    if (auto valid = storage::validate_plugin_server(server); !valid) {
        out.skipped.push_back(server.name + " (" + valid.error() + ")");
        return;
    }
    out.servers.push_back(std::move(server));
}

}  // namespace

Result<McpJsonImport> parse_opencode_json_servers(std::string_view text) {
    auto document = json::parse_bytes(text);
    if (!document) return fail("Not valid JSON: " + document.error());
    McpJsonImport out;
    // A valid document without an "mcp" object gives an empty result, not a failure.
    const json::Value* servers = document->is_object() ? document->find("mcp") : nullptr;
    if (!servers || !servers->is_object()) return out;
    for (const auto& [key, entry] : servers->as_object()) {
        const std::string name(key);
        const json::Value* command = entry.is_object() ? entry.find("command") : nullptr;
        const auto type = entry.is_object() ? json::member_string(entry, "type") : json::TextRef();
        // The type must be present and exactly "local". The tests run in this order because
        // front() needs an array that is not empty.
        if (!type || *type != "local" || !command || !command->is_array() || command->as_array().empty() ||
            !command->as_array().front().is_string()) {
            out.skipped.push_back(name + " (not a local server)");
            continue;
        }
        storage::PluginServer server;
        server.name = name;
        server.command = std::string(command->as_array().front().as_string());
        // The program and its arguments share one array: ["run", "-v", "x"] gives the command
        // "run" and the arguments "-v", "x". Counting from 1 leaves the program out of its own
        // arguments.
        for (std::size_t i = 1; i < command->as_array().size(); ++i)
            if (const json::Value& arg = command->as_array()[i]; arg.is_string()) server.args.emplace_back(arg.as_string());
        if (const json::Value* env = entry.find("environment"); env && env->is_object())
            for (const auto& [variable, value] : env->as_object())
                if (value.is_string()) server.env.emplace(std::string(variable), std::string(value.as_string()));
        take_server(out, std::move(server));
    }
    return out;
}

namespace {

// The values of the TOML this reads: a text, a list, a table, or one it skips.
// A table is held by pointer and the constructors are written out: Clang
// cannot tell whether a pair of a type still being defined is constructible.
struct TomlValue;
using TomlTable = std::map<std::string, TomlValue>;
// A default-built value holds monostate, which stands for a number, boolean or date whose content
// was passed over; a reader asking for text finds none there.
struct TomlValue {
    TomlValue() noexcept {}
    TomlValue(std::string text) : value(std::move(text)) {}
    TomlValue(std::vector<TomlValue> list) : value(std::move(list)) {}
    TomlValue(std::shared_ptr<const TomlTable> table) : value(std::move(table)) {}
    std::variant<std::monostate, std::string, std::vector<TomlValue>, std::shared_ptr<const TomlTable>> value;
};

// A single forward pass over the text, with pos_ as its only moving state. The helpers leave pos_
// just after what they accepted, and a failure is handed straight up through VANTORIL_TRY, so the
// first error ends the whole read.
class TomlReader {
public:
    explicit TomlReader(std::string_view text) : text_(text) {}

    using Keys = std::vector<std::pair<std::vector<std::string>, TomlValue>>;

    // Every key of the document, dotted with its table's path.
    Result<Keys> read() {
        Keys out;
        // The path of the latest header, put in front of the keys below it. It is empty until the
        // first header, so earlier keys stand at the top level.
        std::vector<std::string> table;
        for (;;) {
            skip_blank_lines();
            if (at_end()) return out;
            if (peek() == '[') {
                ++pos_;
                // A doubled bracket opens an array of tables and needs two closing ones. The path
                // given to its keys is not "mcp_servers", so parse_codex_config_servers passes
                // over them.
                const bool array_table = peek() == '[';
                if (array_table) ++pos_;
                auto path = VANTORIL_TRY(key_path());
                if (!eat(']') || (array_table && !eat(']'))) return error_of<Keys>("a table header is not closed");
                // Nothing but a comment may follow a header or a value on its line, so two keys on
                // one line are an error.
                VANTORIL_TRY(end_of_line());
                // Elements of arrays of tables are not read: their keys go nowhere.
                table = array_table ? std::vector<std::string>{"\n"} : std::move(path);
                continue;
            }
            auto key = VANTORIL_TRY(key_path());
            skip_spaces();
            if (!eat('=')) return error_of<Keys>("a key has no \"=\"");
            auto value = VANTORIL_TRY(read_value());
            VANTORIL_TRY(end_of_line());
            // Under [mcp_servers.a] the key env.X becomes mcp_servers, a, env, X. The header
            // [mcp_servers.a.env] with the key X gives the same path, so later code need not tell
            // the two spellings apart.
            std::vector<std::string> full = table;
            full.insert(full.end(), key.begin(), key.end());
            out.emplace_back(std::move(full), std::move(value));
        }
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // The zero byte at the end equals none of the characters the callers look for, so they can
    // peek without testing for the end. Loops that run until a character is found test at_end() as
    // well, or they would not stop.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    // Spaces and tabs before the character are consumed even when it does not match.
    bool eat(char c) {
        skip_spaces();
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    void skip_spaces() {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }
    void skip_comment() {
        if (peek() == '#')
            while (!at_end() && peek() != '\n') ++pos_;
    }
    void skip_blank_lines() {
        for (;;) {
            skip_spaces();
            skip_comment();
            // A carriage return is stepped over only as part of a CRLF pair; a lone one stays and
            // makes the next key fail.
            if (peek() == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
            if (peek() != '\n') return;
            ++pos_;
        }
    }
    Result<void> end_of_line() {
        skip_spaces();
        skip_comment();
        if (peek() == '\r') ++pos_;
        // The line feed is checked but not consumed; skip_blank_lines takes it at the start of the
        // next round.
        if (!at_end() && peek() != '\n') return error("unexpected text after a value");
        return {};
    }
    Result<void> error(std::string_view what) const {
        std::size_t line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
        return fail("Not TOML this reads at line " + std::to_string(line) + ": " + std::string(what));
    }
    template <typename T>
    Result<T> error_of(std::string_view what) const {
        // Rewraps the failure for callers that return a value, so the line number is worked out in
        // one place.
        return error(what).failure();
    }

    // Splits a dotted key into its parts, with quoted parts kept whole: a."b.c".d gives a, b.c and
    // d. Spaces around the dots are allowed, and those after the last part are consumed too.
    Result<std::vector<std::string>> key_path() {
        std::vector<std::string> path;
        for (;;) {
            skip_spaces();
            if (peek() == '"' || peek() == '\'') {
                path.push_back(VANTORIL_TRY(read_string()));
            } else {
                const std::size_t start = pos_;
                while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_' || peek() == '-'))
                    ++pos_;
                // Catches an empty part, as in a..b or a key that starts with a character outside
                // the bare set.
                if (pos_ == start) return error_of<std::vector<std::string>>("a key is missing");
                path.emplace_back(text_.substr(start, pos_ - start));
            }
            skip_spaces();
            if (peek() != '.') return path;
            ++pos_;
        }
    }

    Result<std::string> read_string() {
        const char quote = peek();
        // Three quotes in a row are refused up front, since they would otherwise read as an empty
        // string followed by stray text. A plain empty string has only two and passes.
        if (text_.substr(pos_, 3) == std::string(3, quote)) return error_of<std::string>("multi-line strings are not read");
        ++pos_;
        std::string out;
        while (!at_end() && peek() != quote) {
            if (peek() == '\n') return error_of<std::string>("a string is not closed on its line");
            const char c = text_[pos_++];
            // Single-quoted text has no escapes, so 'C:\new' keeps its backslash and its n.
            if (c != '\\' || quote == '\'') {
                out.push_back(c);
                continue;
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'u':
                case 'U': {
                    const std::size_t digits = e == 'u' ? 4 : 8;
                    // The length is checked once for all digits, so the loop below can index the
                    // text without testing for the end.
                    if (pos_ + digits > text_.size()) return error_of<std::string>("a short \\u escape");
                    std::uint32_t code = 0;
                    for (std::size_t i = 0; i < digits; ++i) {
                        const char h = text_[pos_++];
                        const int v = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                      : (h >= 'a' && h <= 'f')                    ? h - 'a' + 10
                                      : (h >= 'A' && h <= 'F')                    ? h - 'A' + 10
                                                                                  : -1;
                        if (v < 0) return error_of<std::string>("a bad \\u escape");
                        // For 00e9 the steps give 0, 0, 14 and 14 * 16 + 9 = 233. Eight digits
                        // fill 32 bits exactly, so the value cannot overflow.
                        code = code * 16 + static_cast<std::uint32_t>(v);
                    }
                    // Surrogates and values above the last code point are no characters and have
                    // no valid UTF-8 form, so they are refused before encoding.
                    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                        return error_of<std::string>("a \\u escape out of range");
                    base::append_utf8(out, code);
                    break;
                }
                default: return error_of<std::string>("an unknown escape");
            }
        }
        // The loop also stops when the text runs out, and only here is that told apart from a
        // closing quote.
        if (at_end()) return error_of<std::string>("a string is not closed");
        ++pos_;
        return out;
    }

    // Blank lines and comments may stand between the elements of an array.
    void skip_array_space() {
        for (;;) {
            skip_spaces();
            skip_comment();
            if (peek() != '\n' && peek() != '\r') return;
            ++pos_;
        }
    }

    // Reads one value and leaves pos_ after it; what may follow is for the caller to check. Arrays
    // and inline tables call it again for their elements.
    Result<TomlValue> read_value(int depth = 0) {
        // Bounds the recursion, so that a long run of opening brackets cannot exhaust the stack.
        // The outermost value has depth 0, and one at depth 33 is refused.
        if (depth > 32) return error_of<TomlValue>("values nest too deeply");
        skip_spaces();
        const char c = peek();
        if (c == '"' || c == '\'') return TomlValue{VANTORIL_TRY(read_string())};
        if (c == '[') {
            ++pos_;
            std::vector<TomlValue> items;
            for (;;) {
                skip_array_space();
                // Tested before reading an element, which accepts both an empty array and a comma
                // before the closing bracket.
                if (peek() == ']') break;
                items.push_back(VANTORIL_TRY(read_value(depth + 1)));
                skip_array_space();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() != ']') return error_of<TomlValue>("an array is not closed");
            }
            ++pos_;
            return TomlValue{std::move(items)};
        }
        if (c == '{') {
            ++pos_;
            TomlTable table;
            skip_spaces();
            // An empty table needs its own case because the loop below starts by demanding a key.
            // For the same reason a comma before the closing brace is an error.
            if (peek() == '}') {
                ++pos_;
                return TomlValue{std::make_shared<const TomlTable>(std::move(table))};
            }
            for (;;) {
                auto key = VANTORIL_TRY(key_path());
                if (!eat('=')) return error_of<TomlValue>("a key has no \"=\"");
                auto value = VANTORIL_TRY(read_value(depth + 1));
                // A dotted key inside an inline table is kept whole.
                std::string joined;
                for (const std::string& part : key) joined += (joined.empty() ? "" : ".") + part;
                // A key repeated within the table replaces the earlier value.
                table[joined] = std::move(value);
                skip_spaces();
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == '}') {
                    ++pos_;
                    return TomlValue{std::make_shared<const TomlTable>(std::move(table))};
                }
                return error_of<TomlValue>("an inline table is not closed");
            }
        }
        // A number, boolean or date: up to the next separator.
        const std::size_t start = pos_;
        // Brackets, braces and commas end the scan so that a skipped value inside an array or
        // inline table leaves its container readable: in [1, "a"] it stops at the comma and the
        // text is still found.
        while (!at_end() && peek() != ',' && peek() != ']' && peek() != '}' && peek() != '\n' && peek() != '#' &&
               peek() != '\r')
            ++pos_;
        // Nothing before the separator means that the value is absent, as in a line that ends
        // right after its equals sign.
        if (pos_ == start) return error_of<TomlValue>("a value is missing");
        return TomlValue{};
    }

    // A view, so the document must outlive the reader; the keys and strings it returns are copies.
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Null for a value of another kind, which callers use to pass over it.
const std::string* toml_text(const TomlValue& v) { return std::get_if<std::string>(&v.value); }

}  // namespace

Result<McpJsonImport> parse_codex_config_servers(std::string_view text) {
    TomlReader reader(text);
    // The entries below point into this list, so it must stay alive and unchanged until the
    // servers are built.
    auto keys = VANTORIL_TRY(reader.read());
    struct Entry {
        const TomlValue* command = nullptr;
        const TomlValue* args = nullptr;
        const TomlValue* env = nullptr;
        std::map<std::string, std::string> env_table;
        bool other = false;
    };
    std::map<std::string, Entry> entries;  // in ascending byte order of their names
    for (const auto& [path, value] : keys) {
        // A server's settings have at least three parts: the section, the server's name and the
        // setting.
        if (path.size() < 3 || path[0] != "mcp_servers") continue;
        // The first setting seen creates the entry, whatever it is, so a server without a command
        // still shows up among the skipped. Settings with the same name gather in one entry even
        // when other tables stand between them.
        Entry& entry = entries[path[1]];
        if (path.size() == 3 && path[2] == "command") entry.command = &value;
        else if (path.size() == 3 && path[2] == "args") entry.args = &value;
        else if (path.size() == 3 && path[2] == "env") entry.env = &value;
        else if (path.size() == 4 && path[2] == "env") {
            // Variables given by a table or a dotted key arrive one at a time and are collected
            // here; the inline form is kept as one value and unpacked later.
            if (const std::string* t = toml_text(value)) entry.env_table[path[3]] = *t;
        } else if (path.size() == 3 && (path[2] == "url" || path[2] == "bearer_token_env_var")) entry.other = true;
    }
    McpJsonImport out;
    for (auto& [name, entry] : entries) {
        // Null both when the command is missing and when it is not a text, so either way the
        // server is skipped.
        const std::string* command = entry.command ? toml_text(*entry.command) : nullptr;
        if (!command) {
            out.skipped.push_back(name + " (not a stdio server)");
            continue;
        }
        storage::PluginServer server;
        server.name = name;
        server.command = *command;
        if (entry.args)
            if (const auto* list = std::get_if<std::vector<TomlValue>>(&entry.args->value))
                for (const TomlValue& arg : *list)
                    if (const std::string* t = toml_text(arg)) server.args.push_back(*t);
        // The collected variables go in first and the inline table is laid over them, so its value
        // wins when both name the same variable.
        server.env = std::move(entry.env_table);
        if (entry.env)
            if (const auto* table = std::get_if<std::shared_ptr<const TomlTable>>(&entry.env->value))
                for (const auto& [variable, value] : **table)
                    if (const std::string* t = toml_text(value)) server.env[variable] = *t;
        take_server(out, std::move(server));
    }
    return out;
}

}  // namespace vantoril::plugins
