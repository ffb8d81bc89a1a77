/*
 * Turns conversation entries into JSON lines and back. Writing goes from write_entry_fixture
 * through entry_value, which visits the event variant and stores the fields of the type it holds;
 * reading goes from read_entry_fixture through entry_of, which picks the event type by its numeric
 * tag. Both directions rest on the same key names and enum numbers, so a field or event added to
 * one has to be added to the other.
 */
#pragma once
// Recorded conversation entries of the real clients as fixture files: one JSON
// object per line, the event under "event" with its tag under "tag".
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "agents/conversation.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::conversation::test {

// The source directory is compiled in as a macro, so tests find the fixtures from whatever working
// directory they run in, and a recording lands straight in the source tree.
inline std::string fixture_path(const std::string& name) {
    return std::string(VANTORIL_SOURCE_DIR) + "/tests/conversation/fixtures/" + name;
}

namespace detail {

// An unset optional still gets its key, with null as the value. That keeps it apart from an empty
// string, which is written as "" and read back by opt_text as a set optional.
template <class T>
json::Value opt(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
}
inline json::Value delivery_value(const agents::DeliveryRef& d) {
    json::Object o;
    o.set("delivery_id", d.delivery_id);
    o.set("kind", static_cast<std::uint64_t>(d.kind));
    return o;
}
// A missing member yields a shared null, so callers can test its kind without a separate check for
// absence. The null is static because the function returns a reference, which would dangle if it
// named a local.
inline const json::Value& member(const json::Value& v, const char* key) {
    static const json::Value null;
    const json::Value* found = v.find(key);
    return found ? *found : null;
}
inline std::string text(const json::Value& v, const char* key) {
    const json::Value& m = member(v, key);
    return m.is_string() ? m.as_string() : std::string();
}
inline std::optional<std::string> opt_text(const json::Value& v, const char* key) {
    const json::Value& m = member(v, key);
    if (!m.is_string()) return std::nullopt;
    return m.as_string();
}
inline std::optional<std::uint64_t> opt_u64(const json::Value& v, const char* key) {
    const json::Value& m = member(v, key);
    if (m.kind() != json::Kind::Unsigned) return std::nullopt;
    return m.as_u64();
}
// Accepts both integer kinds: an exit code of 127 held as Unsigned is cast, while -1 held as
// Signed is taken as it is. Testing for one kind alone would lose the other.
inline std::optional<std::int64_t> opt_i64(const json::Value& v, const char* key) {
    const json::Value& m = member(v, key);
    if (m.kind() == json::Kind::Unsigned) return static_cast<std::int64_t>(m.as_u64());
    if (m.kind() == json::Kind::Signed) return m.as_i64();
    return std::nullopt;
}
// Falls back to 0, so a caller that must tell a missing number from a stored 0 uses opt_u64.
inline std::uint64_t u64(const json::Value& v, const char* key) { return opt_u64(v, key).value_or(0); }
inline agents::DeliveryRef delivery_of(const json::Value& v) {
    const json::Value& d = member(v, "delivery");
    return agents::DeliveryRef{static_cast<agents::DeliveryRef::Kind>(u64(d, "kind")), u64(d, "delivery_id")};
}

}  // namespace detail

inline json::Value entry_value(const agents::ConversationEntry& entry) {
    using namespace detail;
    namespace ev = agents::event;
    json::Object e;
    e.set("tag", static_cast<std::uint64_t>(agents::event_tag(entry.event)));
    // One generic lambda serves the whole variant. The tests have to be if constexpr, since the
    // types have different fields and a branch meant for another type would not compile. A type
    // with no branch, such as Ready, leaves just its tag in the object.
    std::visit(
        [&](const auto& x) {
            using E = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<E, ev::TurnStarted>) {
                e.set("origin", static_cast<std::uint64_t>(x.origin));
                e.set("provider_turn_id", opt(x.provider_turn_id));
                e.set("delivery", delivery_value(x.delivery));
            } else if constexpr (std::is_same_v<E, ev::AgentMessageDelta> || std::is_same_v<E, ev::AgentMessage>) {
                e.set("message_id", x.message_id);
                e.set("text", x.text);
            } else if constexpr (std::is_same_v<E, ev::ToolStarted>) {
                e.set("id", x.id);
                e.set("title", x.title);
                e.set("kind", x.kind);
            } else if constexpr (std::is_same_v<E, ev::ToolUpdated> || std::is_same_v<E, ev::ToolFinished>) {
                e.set("id", x.id);
                e.set("status", static_cast<std::uint64_t>(x.status));
                // Wrapping the title in an optional lets both types share this branch: ToolUpdated
                // has an optional title that may become null, ToolFinished a plain string.
                e.set("title", opt(std::optional<std::string>(x.title)));
                e.set("output", opt(x.output));
            } else if constexpr (std::is_same_v<E, ev::CommandOutput>) {
                e.set("item_id", x.item_id);
                e.set("text", x.text);
            } else if constexpr (std::is_same_v<E, ev::TurnEnded>) {
                e.set("origin", static_cast<std::uint64_t>(x.origin));
                e.set("outcome", static_cast<std::uint64_t>(x.outcome));
                e.set("reply", opt(x.reply));
                e.set("detail", opt(x.detail));
                e.set("delivery", delivery_value(x.delivery));
            } else if constexpr (std::is_same_v<E, ev::Notice> || std::is_same_v<E, ev::StreamClosed>) {
                e.set("text", x.text);
            } else if constexpr (std::is_same_v<E, ev::ContextUsage>) {
                e.set("used_tokens", opt(x.used_tokens));
                e.set("window_tokens", opt(x.window_tokens));
            } else if constexpr (std::is_same_v<E, ev::ApprovalRequested>) {
                e.set("request_id", x.request_id);
                e.set("title", x.title);
                // Written when true and left out otherwise; entry_of reads the absent member as
                // false.
                if (x.question) e.set("question", true);
            } else if constexpr (std::is_same_v<E, ev::ApprovalResolved>) {
                e.set("request_id", x.request_id);
                e.set("allowed", x.allowed);
            }
        },
        entry.event);
    json::Object o;
    o.set("turn", opt(entry.turn));
    o.set("timestamp_ms", opt(entry.timestamp_ms));
    o.set("exit_code", opt(entry.exit_code));
    o.set("duration_ms", opt(entry.duration_ms));
    o.set("command", opt(entry.command));
    o.set("cwd", opt(entry.cwd));
    o.set("session_id", opt(entry.session_id));
    o.set("provider_turn_id", opt(entry.provider_turn_id));
    o.set("event", std::move(e));
    return o;
}

inline std::optional<agents::ConversationEntry> entry_of(const json::Value& v) {
    using namespace detail;
    namespace ev = agents::event;
    agents::ConversationEntry entry;
    entry.turn = opt_u64(v, "turn");
    entry.timestamp_ms = opt_u64(v, "timestamp_ms");
    entry.exit_code = opt_i64(v, "exit_code");
    entry.duration_ms = opt_u64(v, "duration_ms");
    entry.command = opt_text(v, "command");
    entry.cwd = opt_text(v, "cwd");
    entry.session_id = opt_text(v, "session_id");
    entry.provider_turn_id = opt_text(v, "provider_turn_id");
    const json::Value& e = member(v, "event");
    // The tag is read as an optional because 0 is a valid tag: with a default of 0, an entry
    // without a tag would load as Ready.
    auto tag = opt_u64(e, "tag");
    if (!tag) return std::nullopt;
    // The case numbers must equal what agents::event_tag returns, or stored entries load as
    // another event type. The braces fill members in declaration order, which differs between
    // similar types: ToolUpdated ends with its id, ToolFinished with its title. Two swapped
    // strings would still compile.
    switch (*tag) {
    case 0: entry.event = ev::Ready{}; break;
    case 1: entry.event = ev::TurnStarted{std::uint8_t(u64(e, "origin")), opt_text(e, "provider_turn_id"), delivery_of(e)}; break;
    case 2: entry.event = ev::AgentMessageDelta{text(e, "message_id"), text(e, "text")}; break;
    case 3: entry.event = ev::AgentMessage{text(e, "message_id"), text(e, "text")}; break;
    case 4: entry.event = ev::ToolStarted{text(e, "id"), text(e, "title"), text(e, "kind")}; break;
    case 5:
        entry.event = ev::ToolUpdated{agents::ToolStatus(u64(e, "status")), opt_text(e, "title"), opt_text(e, "output"),
                                      text(e, "id")};
        break;
    case 6:
        entry.event = ev::ToolFinished{agents::ToolStatus(u64(e, "status")), opt_text(e, "output"), text(e, "id"),
                                       text(e, "title")};
        break;
    case 7: entry.event = ev::CommandOutput{text(e, "item_id"), text(e, "text")}; break;
    case 8:
        entry.event = ev::ApprovalRequested{text(e, "request_id"), text(e, "title"),
                                            member(e, "question").is_bool() && member(e, "question").as_bool()};
        break;
    case 9: entry.event = ev::ApprovalResolved{member(e, "allowed").is_bool() && member(e, "allowed").as_bool(), text(e, "request_id")}; break;
    case 10: entry.event = ev::ContextUsage{opt_u64(e, "used_tokens"), opt_u64(e, "window_tokens")}; break;
    case 11:
        entry.event = ev::TurnEnded{std::uint8_t(u64(e, "origin")), agents::TurnOutcome(u64(e, "outcome")),
                                    opt_text(e, "reply"), opt_text(e, "detail"), delivery_of(e)};
        break;
    case 12: entry.event = ev::Notice{text(e, "text")}; break;
    case 13: entry.event = ev::StreamClosed{text(e, "text")}; break;
    // An unknown tag, such as 14, makes the entry unreadable, and read_entry_fixture then gives up
    // on the whole file.
    default: return std::nullopt;
    }
    return entry;
}

// Truncates the file, so a new recording replaces the old one. JSON escapes line breaks inside
// strings, so each compact object stays on one line and getline can split the entries again.
inline void write_entry_fixture(const std::string& path, const std::vector<agents::ConversationEntry>& entries) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& entry : entries) out << json::write_compact(entry_value(entry)) << '\n';
}

// Every entry of a fixture file; a line that cannot be read fails the read.
inline std::optional<std::vector<agents::ConversationEntry>> read_entry_fixture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty vector.
    if (!in) return std::nullopt;
    std::vector<agents::ConversationEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto parsed = json::parse(line);
        if (!parsed) return std::nullopt;
        auto entry = entry_of(*parsed);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace vantoril::conversation::test
