/*
 * Turns the JSON documents a host sends into typed structures for a viewer, and lists the keys of
 * those structures for the JSON layer. A read goes through read_document, which hands the value to
 * the record reader and puts the document's name in front of an error. Provider, workspace and
 * manager documents have their own specializations, because some of their members are read apart
 * from the record: by the lenient readers, by the entry readers, or by a reader of their own. The
 * json_record overloads at the end supply the key tables, and the provider reader also takes its
 * keys from one of them by position.
 */
#include "workspace_net/remote_documents.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "providers/provider_table.h"
#include "storage/settings_json.h"
#include "storage/settings_values.h"

namespace vantoril::workspace_net {
namespace {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::kOptional;
using json::omit_empty;
using json::RecordDesc;

// Objects only; unknown keys are skipped.
constexpr bool kDocumentOpen = true;
constexpr bool kDocumentNoArrayForm = false;

// The documents by the names a viewer's errors give them.
template <class T> constexpr std::string_view kDocumentName = "";
// A specialization has to be declared before unreadable is first instantiated for its type, so a
// new document type gets its line here, above the readers.
template <> constexpr std::string_view kDocumentName<NotificationsDocument> = "Notifications";
template <> constexpr std::string_view kDocumentName<PlansDocument> = "Plans";
template <> constexpr std::string_view kDocumentName<PlanDocument> = "Plan";
template <> constexpr std::string_view kDocumentName<ManagerDocument> = "Manager";
template <> constexpr std::string_view kDocumentName<TerminalDocument> = "Terminal";
template <> constexpr std::string_view kDocumentName<DiagnosticsDocument> = "Diagnostics";
template <> constexpr std::string_view kDocumentName<ApprovalsDocument> = "Approvals";
template <> constexpr std::string_view kDocumentName<ProviderDocument> = "Provider";
template <> constexpr std::string_view kDocumentName<ImageDocument> = "Image";
template <> constexpr std::string_view kDocumentName<PluginTabDocument> = "Plugin";
template <> constexpr std::string_view kDocumentName<WorkspaceDocument> = "Workspace";

// T only selects the name and the result is a plain Failure, so one call serves errors from any
// part of a document. For PlanDocument and the error "x" the text is "The host's Plan document
// does not read: x".
template <class T> Failure unreadable(const std::string& error) {
    return fail("The host's " + std::string(kDocumentName<T>) + " document does not read: " + error);
}

// ---- the session's members, read leniently: what does not read is left out

bool lenient(const json::Value& v, bool& out) {
    // All lenient overloads keep one contract: false means the value has another shape, and out
    // then still holds what it held before. Callers rely on this to keep their defaults. Nothing
    // is converted here, so 1 or the text "true" is no flag.
    if (!v.is_bool()) return false;
    out = v.as_bool();
    return true;
}

bool lenient(const json::Value& v, std::string& out) {
    if (!v.is_string()) return false;
    out = std::string(v.as_string());
    return true;
}

// [value] or [value, label]; a label that is no text is the value.
bool lenient(const json::Value& v, SessionChoice& out) {
    // The emptiness test has to come before the first element is touched. ["a", "A"] gives a and
    // A, while ["a"] and ["a", 5] give a twice. [] and [5, "A"] do not read. Elements after the
    // second are ignored.
    if (!v.is_array() || v.as_array().empty() || !lenient(v.as_array()[0], out.first)) return false;
    if (v.as_array().size() < 2 || !lenient(v.as_array()[1], out.second)) out.second = out.first;
    return true;
}

// Texts that are not there are empty.
void lenient_text(const json::Value& object, std::string_view key, std::string& out) {
    // The result of lenient is dropped on purpose: a missing key and a value of another type both
    // leave out as the caller set it up, which for list entries is a freshly made value.
    if (const json::Value* v = object.find(key)) lenient(*v, out);
}

// A configuration option as agents' records write it; its texts may be missing.
bool lenient(const json::Value& v, agents::ConfigChoice& out) {
    // Being an object is the only condition. An object with none of the three keys still reads and
    // keeps its initial texts, so it takes up a place in the list of choices.
    if (!v.is_object()) return false;
    lenient_text(v, "value", out.value);
    lenient_text(v, "name", out.name);
    lenient_text(v, "description", out.description);
    return true;
}

// Declared ahead because the option reader below calls it for its choices, while the body further
// down must come after the element readers it uses.
template <class T> bool lenient(const json::Value& v, std::vector<T>& out);

bool lenient(const json::Value& v, agents::ConfigOption& out) {
    if (!v.is_object()) return false;
    lenient_text(v, "id", out.id);
    lenient_text(v, "name", out.name);
    lenient_text(v, "category", out.category);
    lenient_text(v, "current", out.current);
    // Choices that are no list leave the option's own list as it was, and the option itself still
    // reads. Single choices that do not read are dropped by the list reader.
    if (const json::Value* choices = v.find("choices")) lenient(*choices, out.choices);
    return true;
}

// A list of texts holds texts only; in any other list an entry that does not read is skipped.
bool lenient(const json::Value& v, std::vector<std::string>& out) {
    // Overload resolution prefers this plain function to the list template for vectors of strings,
    // and that is what gives texts their all-or-nothing rule. ["a", 1] returns false, where the
    // template would have kept "a".
    if (!v.is_array()) return false;
    // The texts are collected in a local vector, so a failure halfway leaves out untouched.
    std::vector<std::string> read(v.as_array().size());
    for (std::size_t i = 0; i < read.size(); ++i)
        if (!lenient(v.as_array()[i], read[i])) return false;
    out = std::move(read);
    return true;
}

// The element's reader is looked up from this point, so a lenient overload for a new element type
// has to stand above this template or it will not be found.
template <class T> bool lenient(const json::Value& v, std::vector<T>& out) {
    if (!v.is_array()) return false;
    for (const json::Value& element : v.as_array()) {
        // A fresh entry for each element keeps texts of one from showing up in the next. Entries
        // that read keep their order but not their index: with three elements of which the second
        // fails, the third lands at index 1. The list is appended to, not cleared, so callers pass
        // an empty one.
        T entry{};
        if (lenient(element, entry)) out.push_back(std::move(entry));
    }
    return true;
}

// The optional is filled only after a successful read. A member of the wrong type therefore looks
// the same to the viewer as one the host did not send.
template <class T> void lenient_into(const json::Value& v, std::optional<T>& out) {
    T read{};
    if (lenient(v, read)) out = std::move(read);
}

// Present whatever it holds; its text when it is one.
void lenient_into(const json::Value& v, std::optional<std::optional<std::string>>& out) {
    // The outer optional tells that the key was there, the inner one that it held text. A key
    // holding null gives an engaged outer and an empty inner value, and a missing key never gets
    // here, so the outer stays empty. Being no template, this overload wins over the one above,
    // which has no reader for an optional text.
    out.emplace();
    std::string text;
    if (lenient(v, text)) *out = std::move(text);
}

// Each member is declared once: its key and type for writers, and how a viewer reads it.
struct SessionMember {
    // Its key is also what the viewer looks up in the session's state, so reading and writing
    // share one spelling.
    FieldDesc field;
    // A plain function pointer gives members of different types one common signature, so they fit
    // into one array.
    void (*read)(const json::Value& member, ProviderSessionMembers& out);
};

// The member pointer is a template argument and not a captured value. The lambda thus captures
// nothing and can turn into the function pointer. Which lenient_into it calls follows from the
// member's type at compile time.
template <auto M> SessionMember session_member(std::string_view key) {
    return {omit_empty(field<M>(key, kOptional)),
            [](const json::Value& member, ProviderSessionMembers& out) { lenient_into(member, out.*M); }};
}

// This has to equal the number of entries in the table below. Too many entries do not compile, but
// too few would leave trailing elements with a null read function, which read_session_members
// calls whenever it finds their key.
constexpr std::size_t kSessionMembers = 12;

const std::array<SessionMember, kSessionMembers>& session_members() {
    using R = ProviderSessionMembers;
    // Built on the first call and shared from then on. The record for ProviderSessionMembers
    // copies its fields from this same table, so a member added here is both read and declared, in
    // the same order.
    static const std::array<SessionMember, kSessionMembers> members = {
        session_member<&R::model>("model"),
        session_member<&R::models>("models"),
        session_member<&R::selected_model>("selected_model"),
        session_member<&R::efforts>("efforts"),
        session_member<&R::effort>("effort"),
        session_member<&R::permissions>("permissions"),
        session_member<&R::permission_options>("permission_options"),
        session_member<&R::modes>("modes"),
        session_member<&R::config_options>("config_options"),
        session_member<&R::ready>("ready"),
        session_member<&R::has_thread>("has_thread"),
        session_member<&R::has_session>("has_session"),
    };
    return members;
}

ProviderSessionMembers read_session_members(const json::Value& state) {
    ProviderSessionMembers out;
    // A state that is no object gives a result with all members absent instead of an error. This
    // function has no way to fail. Whether such a state is acceptable is decided by the caller's
    // second, strict read.
    if (!state.is_object()) return out;
    // The loop runs over the table and not over the state's keys, so unknown keys are never looked
    // at. Each member is read by itself, and a bad one does not affect the others.
    for (const SessionMember& m : session_members())
        if (const json::Value* member = state.find(m.field.key)) m.read(*member, out);
    return out;
}

}  // namespace

// The general case: the record reader does all the work, and only its error is rewritten so that
// it names the document.
template <class T> Result<T> read_document(const json::Value& document) {
    Result<T> read = json::read_from_value<T>(document);
    if (!read.ok()) return unreadable<T>(read.error());
    return read;
}

// The desk's fields stand beside the session's own members; the session's
// "state" holds the host's additions beside the provider's.
template <> Result<ProviderDocument> read_document<ProviderDocument>(const json::Value& document) {
    // The desk record reads the whole document and passes over the session's keys as unknown ones.
    // It comes first because it takes objects only: a document of another kind returns here,
    // before the key lookups below.
    Result<ProviderDeskFields> desk = json::read_from_value<ProviderDeskFields>(document);
    if (!desk.ok()) return unreadable<ProviderDocument>(desk.error());
    ProviderDocument out;
    out.desk = std::move(desk).value();
    // The null pointer only selects the overload by its type and is never dereferenced. The two
    // keys are then taken by position, 0 for has_resume and 1 for state, so the order of the
    // fields in that record matters here.
    const json::RecordDesc& own = json_record(static_cast<ProviderSessionDocument*>(nullptr));
    // A has_resume that is no boolean leaves the default in place and does not fail the document.
    if (const json::Value* has_resume = document.find(own.fields[0].key)) lenient(*has_resume, out.own.has_resume);
    if (const json::Value* state = document.find(own.fields[1].key)) {
        // The state is read twice and also kept. The session's members are taken leniently, the
        // host's additions strictly, and the JSON itself is copied unchanged. Only the strict read
        // can reject the document. Without a state all three keep their defaults.
        out.own.state = read_session_members(*state);
        Result<ProviderSessionFields> session = json::read_from_value<ProviderSessionFields>(*state);
        if (!session.ok()) return unreadable<ProviderDocument>(session.error());
        out.session = std::move(session).value();
        out.state = *state;
    }
    return out;
}

const json::Value& entry_member(const json::Value& element, std::string_view key) {
    static const json::Value absent;
    const json::Value* v = element.is_object() ? element.find(key) : nullptr;
    return v ? *v : absent;
}

std::optional<std::uint64_t> entry_identifier(const json::Value& v) {
    // The kind is tested before the number is taken. A negative number, a text such as "7" or null
    // gives no identifier.
    if (v.kind() != json::Kind::Unsigned) return std::nullopt;
    return v.as_u64();
}

std::optional<std::string> entry_text(const json::Value& v) {
    if (!v.is_string()) return std::nullopt;
    return std::string(v.as_string());
}

namespace {

// A unit variant of `names`: its name as a string, or an object of that one key holding null.
std::optional<std::string> entry_variant(const json::Value& v, std::span<const std::string_view> names) {
    // This view points into v, which outlives it. The text is copied only once the name has been
    // accepted.
    std::string_view name;
    if (v.is_string()) {
        name = v.as_string();
    } else {
        // The size test comes before the first entry is taken, so an empty object never reaches
        // begin(). For the roles, "Worker" and {"Worker": null} both give Worker, while {"Worker":
        // 1} and an object of two keys give none.
        if (!v.is_object() || v.as_object().size() != 1) return std::nullopt;
        const auto& [key, content] = *v.as_object().begin();
        if (!content.is_null()) return std::nullopt;
        name = key;
    }
    // Both forms end in this check. The comparison is exact, so "worker" is not a role.
    if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
    return std::string(name);
}

// An occupant whose role or state is not in these lists is left out altogether, so a value newly
// sent by hosts has to be added here before it can show.
constexpr std::string_view kCampusRoles[] = {"Worker", "GroupManager", "WorkspaceManager"};
constexpr std::string_view kCampusStates[] = {"Ready", "Connecting", "Working", "Complete", "Approval",
                                              "Error", "Quota",      "Paused",  "Offline",  "Terminal"};

}  // namespace

// Color, role, state, id, name, status and bubble are required, and the entry is dropped when one
// of them does not read. The other members fall back to false, none or a fixed text. The order of
// the checks does not affect the result, since out is returned only at the end.
std::optional<CampusOccupant> read_campus_occupant_entry(const json::Value& element) {
    CampusOccupant out;
    const json::Value& color = entry_member(element, "color");
    if (!color.is_array() || color.as_array().size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& n = color.as_array()[i];
        // The range is checked before the cast to eight bits, which would otherwise turn 256 into
        // 0. [0, 128, 255, 255] reads; one element of 256 or -1 drops the occupant.
        if (n.kind() != json::Kind::Unsigned || n.as_u64() > 255) return std::nullopt;
        out.color[i] = static_cast<std::uint8_t>(n.as_u64());
    }
    auto role = entry_variant(entry_member(element, "role"), kCampusRoles);
    if (!role) return std::nullopt;
    out.role = std::move(*role);
    auto state = entry_variant(entry_member(element, "state"), kCampusStates);
    if (!state) return std::nullopt;
    out.state = std::move(*state);
    const json::Value& quota_hit = entry_member(element, "quota_hit");
    // The kind is tested first, so a missing flag or one of another type counts as false.
    out.quota_hit = quota_hit.is_bool() && quota_hit.as_bool();
    const auto id = entry_identifier(entry_member(element, "id"));
    auto name = entry_text(entry_member(element, "name"));
    if (!id || !name) return std::nullopt;
    out.id = *id;
    out.name = std::move(*name);
    // The summary's reader takes its value over: it reads a copy. A missing
    // summary reads as null, which fails: none, which shows as the default.
    Result<AgentSummary> summary = read_agent_summary_from_value(entry_member(element, "summary"));
    if (summary.ok()) out.summary = std::move(summary).value();
    auto model_provider = entry_text(entry_member(element, "model_provider"));
    // An occupant without a readable provider text stays in the list and carries this fixed text
    // instead.
    out.model_provider = model_provider ? std::move(*model_provider) : std::string(kModelProviderUnavailable);
    auto status = entry_text(entry_member(element, "status"));
    auto bubble = entry_text(entry_member(element, "bubble"));
    if (!status || !bubble) return std::nullopt;
    out.status = std::move(*status);
    out.bubble = std::move(*bubble);
    // Both identifiers may be absent. An occupant with neither is still accepted.
    out.agent = entry_identifier(entry_member(element, "agent"));
    out.terminal = entry_identifier(entry_member(element, "terminal"));
    return out;
}

std::optional<storage::ProviderAccount> read_account_entry(const json::Value& element) {
    const auto id = entry_identifier(entry_member(element, "id"));
    if (!id) return std::nullopt;
    auto name = entry_text(entry_member(element, "name"));
    if (!name) return std::nullopt;
    // The provider's word is compared without regard to ASCII case.
    const json::Value& word = entry_member(element, "provider");
    if (!word.is_string()) return std::nullopt;
    std::string lower = word.as_string();
    // Only the bytes A to Z change, independent of the locale; all others, including those of
    // multi-byte characters, stay as they are. 'M' is 'A' + 12 and becomes 'a' + 12, which is 'm'.
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // A provider word that the table does not know drops the account, even though its id and name
    // have read.
    if (const std::optional<providers::ProviderCli> kind = providers::provider_cli_from_manager_kind(lower)) {
        storage::ProviderAccount out;
        const json::Value& api_key = entry_member(element, "api_key");
        // A missing api_key, or one that is no boolean, reads as false.
        out.api_key = api_key.is_bool() && api_key.as_bool();
        out.id = *id;
        out.name = std::move(*name);
        out.provider = *kind;
        return out;
    }
    return std::nullopt;
}

std::optional<WorkspaceProvider> read_provider_entry(const json::Value& element) {
    // This is the only way for a provider entry to be left out. All members below have a fallback:
    // an empty name, not available, no executable, and null for the arguments.
    if (!element.is_object()) return std::nullopt;
    WorkspaceProvider out;
    out.name = entry_text(entry_member(element, "name")).value_or(std::string());
    const json::Value& available = entry_member(element, "available");
    out.available = available.is_bool() && available.as_bool();
    out.executable = entry_text(entry_member(element, "executable"));
    // The arguments are kept as the JSON they came as. Their shape is not checked here, so whoever
    // uses them has to do it.
    out.args = entry_member(element, "args");
    return out;
}

namespace {

// Hosts before the record form wrote the room frames as a list of
// {"room": position, "frame": [x, y, w, h]}; they read as the map by position.
json::Value with_listed_room_frames(json::Value workspace) {
    // The workspace comes in by value, so changes made here do not reach the caller's document.
    // Anything but a list of frames goes back unchanged, including the newer map form.
    if (!workspace.is_object()) return workspace;
    const json::Value* frames = workspace.find("room_frames");
    if (!frames || !frames->is_array()) return workspace;
    // The map is built apart because frames points into the workspace, and setting the key below
    // overwrites what it points to. [{"room": 3, "frame": [0, 0, 10, 5]}] becomes {"3": [0, 0, 10,
    // 5]}.
    json::Object by_room;
    for (const json::Value& entry : frames->as_array()) {
        const std::optional<std::uint64_t> room = entry_identifier(entry_member(entry, "room"));
        // An entry without a readable room number is skipped. One without a frame is entered with
        // null and left for the workspace reader to judge.
        if (room) by_room.set(std::to_string(*room), entry_member(entry, "frame"));
    }
    workspace.as_object().set("room_frames", json::Value(std::move(by_room)));
    return workspace;
}

// The document's "workspace" member; none when it is missing or null.
const json::Value* workspace_member(const json::Value& document) {
    // The pointer leads into the document and is valid only while the document lives unchanged.
    const json::Value* workspace = document.is_object() ? document.find("workspace") : nullptr;
    return workspace && !workspace->is_null() ? workspace : nullptr;
}

Result<storage::Workspace> read_workspace_member(const json::Value& workspace) {
    return storage::read_workspace_record_from_value(with_listed_room_frames(workspace));
}

}  // namespace

template <> Result<WorkspaceDocument> read_document<WorkspaceDocument>(const json::Value& document) {
    // These members are read on their own below; the record reads the rest.
    static constexpr std::string_view kApart[] = {"campus", "accounts", "providers", "workspace"};
    // These pointers lead into the original document, not into the reduced copy made below, and so
    // they stay usable after the keys are erased from the copy.
    const json::Value* campus = document.is_object() ? document.find("campus") : nullptr;
    const json::Value* accounts = document.is_object() ? document.find("accounts") : nullptr;
    const json::Value* providers = document.is_object() ? document.find("providers") : nullptr;
    const json::Value* workspace = workspace_member(document);
    // The keys are looked up again instead of testing the pointers, since a null workspace has a
    // null pointer above and yet is present. The document is copied only when there is something
    // to take out.
    const bool apart = document.is_object() && std::any_of(std::begin(kApart), std::end(kApart), [&](std::string_view key) {
                           return document.find(key) != nullptr;
                       });
    json::Value rest;
    if (apart) {
        rest = document;
        for (std::string_view key : kApart) rest.as_object().erase(key);
    }
    // A document that is no object goes in as it came, so the record reader itself decides on it.
    Result<WorkspaceDocument> read = json::read_from_value<WorkspaceDocument>(apart ? rest : document);
    if (!read.ok()) return unreadable<WorkspaceDocument>(read.error());
    // Unlike the list entries further down, a workspace that does not read fails the whole
    // document. A missing or null one leaves the member as the record left it.
    if (workspace) {
        Result<storage::Workspace> record = read_workspace_member(*workspace);
        if (!record.ok()) return unreadable<WorkspaceDocument>(record.error());
        read.value().workspace = std::move(record).value();
    }
    // The record takes the flags as an array of values; each must be true or false.
    std::vector<json::Value>& flags = read.value().room_has_space;
    Result<std::vector<bool>> listed = read_flag_list_from_array(json::Array(flags.begin(), flags.end()));
    if (!listed.ok()) return unreadable<WorkspaceDocument>(listed.error());
    // An account entry that does not read is left out and hides no other.
    if (accounts && accounts->is_array())
        for (const json::Value& element : accounts->as_array())
            if (auto account = read_account_entry(element)) read.value().accounts.push_back(std::move(*account));
    // So is a provider entry: one whose members are of other types disables its own button only.
    if (providers && providers->is_array())
        for (const json::Value& element : providers->as_array())
            if (auto provider = read_provider_entry(element)) read.value().providers.push_back(std::move(*provider));
    if (campus && campus->is_array()) {
        for (const json::Value& inner : campus->as_array()) {
            // The list is added before its shape is tested, so the outer index stays that of the
            // host. With [[a], 5, [b]] and readable occupants the viewer gets three lists of 1, 0
            // and 1 entries. Skipping the bad one first would move b to index 1. Within a list,
            // occupants that do not read are simply left out.
            std::vector<CampusOccupant>& list = read.value().campus.emplace_back();
            if (!inner.is_array()) continue;
            for (const json::Value& element : inner.as_array())
                if (auto occupant = read_campus_occupant_entry(element)) list.push_back(std::move(*occupant));
        }
    }
    return read;
}

template <> Result<ManagerDocument> read_document<ManagerDocument>(const json::Value& document) {
    // The record takes the member as null and the gauge is read on its own.
    const json::Value* gauge = document.is_object() ? document.find("gauge") : nullptr;
    json::Value rest;
    // The key is set to null in a copy and not erased, so the record still finds it. A document
    // without the key is passed on as it is, and the record's own rule for a missing member
    // applies.
    if (gauge) {
        rest = document;
        rest.as_object().set("gauge", json::Value());
    }
    Result<ManagerDocument> read = json::read_from_value<ManagerDocument>(gauge ? rest : document);
    if (!read.ok()) return unreadable<ManagerDocument>(read.error());
    // A null gauge is done with the record read. One that holds something has to read, or the
    // whole document fails.
    if (gauge && !gauge->is_null()) {
        Result<manager::SnapshotGauge> measured = read_snapshot_gauge_from_value(*gauge);
        if (!measured.ok()) return unreadable<ManagerDocument>(measured.error());
        read.value().gauge = std::move(measured).value();
    }
    return read;
}

// The kind of the value picks the form. The value is taken over, so its contents move into the
// chosen reader; a caller who still needs them passes a copy. Any other kind goes to the record
// reader, whose answer is passed on.
Result<manager::SnapshotGauge> read_snapshot_gauge_from_value(json::Value value) {
    if (value.is_object()) return read_snapshot_gauge_from_object(std::move(value.as_object()));
    if (value.is_array()) return read_snapshot_gauge_from_array(std::move(value.as_array()));
    return json::read_from_value<manager::SnapshotGauge>(std::move(value));
}
Result<manager::SnapshotGauge> read_snapshot_gauge_from_object(json::Object entries) {
    return json::read_from_value<manager::SnapshotGauge>(json::Value(std::move(entries)));
}
Result<manager::SnapshotGauge> read_snapshot_gauge_from_array(json::Array elements) {
    return json::read_from_value<manager::SnapshotGauge>(json::Value(std::move(elements)));
}

// Reads only the workspace, with the same handling of listed room frames as the full document, and
// does not look at the other members. Missing, null and unreadable all give none, and the reason
// for a failure is dropped. A caller who has to report it uses read_document.
std::optional<storage::Workspace> read_document_workspace(const json::Value& document) {
    const json::Value* workspace = workspace_member(document);
    if (!workspace) return std::nullopt;
    Result<storage::Workspace> read = read_workspace_member(*workspace);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

// The elements are moved into a JSON value, and the reader for the pair decides whether they fit.
Result<std::pair<std::uint16_t, std::uint16_t>> read_terminal_size_pair(json::Array elements) {
    return json::read_from_value<std::pair<std::uint16_t, std::uint16_t>>(json::Value(std::move(elements)));
}

Result<std::vector<bool>> read_flag_list_from_array(json::Array elements) {
    // Limits only the memory reserved up front, to 1,048,576 flags, not the length of the list. A
    // list of three million still reads in full, with the vector growing on the way.
    constexpr std::size_t kReserveLimit = std::size_t{1} << 20;
    std::vector<bool> out;
    out.reserve(std::min(elements.size(), kReserveLimit));
    for (json::Value& element : elements) {
        Result<bool> flag = json::read_from_value<bool>(std::move(element));
        // The first element that is no flag ends the read, and the flags read so far are
        // discarded. The error goes out without a document's name, which the workspace reader then
        // adds.
        if (!flag.ok()) return fail(flag.error());
        out.push_back(flag.value());
    }
    return out;
}

// The body of read_document is defined in this source file, so other units can link only to the
// types instantiated here. Provider, workspace and manager documents are not in the list because
// their full specializations are already definitions. A new document type needs one or the other.
template Result<NotificationsDocument> read_document(const json::Value&);
template Result<PlansDocument> read_document(const json::Value&);
template Result<PlanDocument> read_document(const json::Value&);
template Result<TerminalDocument> read_document(const json::Value&);
template Result<DiagnosticsDocument> read_document(const json::Value&);
template Result<ApprovalsDocument> read_document(const json::Value&);
template Result<ImageDocument> read_document(const json::Value&);
template Result<PluginTabDocument> read_document(const json::Value&);

// The JSON layer finds a type's record by overload, and the pointer serves only as a tag, which is
// why it has no name. The table and the description are static because callers receive a reference
// that must outlast the call. The records below follow the same pattern.
const RecordDesc& json_record(NotificationAgent*) {
    using R = NotificationAgent;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::generation>("generation"),
        field<&R::name>("name"),
        field<&R::activity>("activity"),
        field<&R::stopped>("stopped"),
        field<&R::approvals>("approvals"),
    };
    static const RecordDesc desc{"struct NotificationAgent", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(NotificationTask*) {
    using R = NotificationTask;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::revision>("revision"),
        field<&R::state>("state"),
    };
    static const RecordDesc desc{"struct NotificationTask", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(NotificationsDocument*) {
    using R = NotificationsDocument;
    static const FieldDesc fields[] = {
        field<&R::agents>("agents"),
        field<&R::tasks>("tasks"),
    };
    static const RecordDesc desc{"struct NotificationsDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(PlanListEntry*) {
    using R = PlanListEntry;
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        field<&R::title>("title"),
        field<&R::bytes>("bytes"),
        field<&R::updated>("updated"),
        field<&R::revision>("revision"),
    };
    static const RecordDesc desc{"struct PlanListEntry", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(PlansDocument*) {
    using R = PlansDocument;
    static const FieldDesc fields[] = {
        field<&R::plans>("plans"),
        field<&R::truncated>("truncated"),
    };
    static const RecordDesc desc{"struct PlansDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(PlanDocument*) {
    using R = PlanDocument;
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        field<&R::title>("title"),
        field<&R::revision>("revision"),
        field<&R::content>("content"),
        field<&R::observation_error>("observation_error"),
    };
    static const RecordDesc desc{"struct PlanDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ManagerDocument*) {
    using R = ManagerDocument;
    // The gauge is listed like the others although read_document fills it on its own: when the key
    // is present, this record is handed null for it.
    static const FieldDesc fields[] = {
        field<&R::agents>("agents"),
        field<&R::rooms>("rooms"),
        field<&R::roles>("roles"),
        field<&R::templates>("templates"),
        field<&R::tasks>("tasks"),
        field<&R::steps>("steps"),
        field<&R::deliveries>("deliveries"),
        field<&R::handoffs>("handoffs"),
        field<&R::events>("events"),
        field<&R::outcomes>("outcomes"),
        field<&R::launches>("launches"),
        field<&R::tool_receipts>("tool_receipts"),
        field<&R::audit>("audit"),
        field<&R::plans>("plans"),
        field<&R::field_move_orphans>("field_move_orphans"),
        field<&R::gauge>("gauge"),
    };
    static const RecordDesc desc{"struct ManagerDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(TerminalDocument*) {
    using R = TerminalDocument;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::name>("name"),
        field<&R::room>("room"),
        field<&R::executable>("executable"),
        field<&R::arguments>("arguments"),
        field<&R::activity>("activity"),
        field<&R::exited>("exited"),
        field<&R::size>("size"),
        field<&R::scroll>("scroll"),
        field<&R::screen>("screen"),
    };
    static const RecordDesc desc{"struct TerminalDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(DiagnosticsDocument*) {
    using R = DiagnosticsDocument;
    static const FieldDesc fields[] = {
        field<&R::diagnostics>("diagnostics"),
    };
    static const RecordDesc desc{"struct DiagnosticsDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ApprovalOption*) {
    using R = ApprovalOption;
    static const FieldDesc fields[] = {
        defaulted<&R::id>("id"),
        defaulted<&R::name>("name"),
        defaulted<&R::kind>("kind"),
    };
    static const RecordDesc desc{"struct ApprovalOption", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ApprovalEntry*) {
    using R = ApprovalEntry;
    // A request and its binding are plain fields. The rest is optional and left out when empty, so
    // an entry carries just the members that its kind of request has.
    static const FieldDesc fields[] = {
        field<&R::request>("request"),
        field<&R::binding>("binding"),
        omit_empty(field<&R::method>("method", kOptional)),
        omit_empty(field<&R::details>("details", kOptional)),
        omit_empty(field<&R::title>("title", kOptional)),
        omit_empty(field<&R::options>("options", kOptional)),
        omit_empty(field<&R::questions>("questions", kOptional)),
    };
    static const RecordDesc desc{"struct ApprovalEntry", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ProviderDeskFields*) {
    using R = ProviderDeskFields;
    // This record and the session's own two keys are read from the same object. That works only
    // because unknown keys are skipped: a closed record would stumble over has_resume and state.
    // The member account_switch has the key "switch", a word C++ reserves and which cannot name a
    // member.
    static const FieldDesc fields[] = {
        defaulted<&R::name>("name"),
        defaulted<&R::provider>("provider", true),
        defaulted<&R::environment>("environment"),
        defaulted<&R::generation>("generation", true),
        // The members the viewer's agent actions hang on: one that does not
        // read counts as absent rather than failing the whole document.
        json::extra_member(defaulted<&R::stopped>("stopped")),
        defaulted<&R::retired>("retired"),
        defaulted<&R::allow_edits>("allow_edits"),
        defaulted<&R::coordination>("coordination"),
        json::extra_member(defaulted<&R::restore_idle>("restore_idle")),
        defaulted<&R::account_id>("account_id", true),
        defaulted<&R::group>("group", true),
        defaulted<&R::workspace_manager>("workspace_manager"),
        defaulted<&R::model>("model"),
        defaulted<&R::effort>("effort"),
        defaulted<&R::activity>("activity", true),
        defaulted<&R::startup_error>("startup_error", true),
        defaulted<&R::account_switch>("switch"),
        omit_empty(field<&R::maintenance>("maintenance", kOptional)),
        json::extra_member(omit_empty(field<&R::revision>("revision", kOptional))),
    };
    static const RecordDesc desc{"struct ProviderDeskFields", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ProviderSessionFields*) {
    using R = ProviderSessionFields;
    // Read from the same state object as the members in session_members, each side passing over
    // the other's keys. A member moved from there to here also changes its rule, from being left
    // out when it does not read to being read strictly.
    static const FieldDesc fields[] = {
        defaulted<&R::error>("error"),
        defaulted<&R::busy>("busy"),
        defaulted<&R::context_used>("context_used", true),
        defaulted<&R::context_size>("context_size", true),
        omit_empty(field<&R::effort_summary>("effort_summary", kOptional)),
        omit_empty(field<&R::context_percent>("context_percent", kOptional)),
        omit_empty(field<&R::reported_credits>("reported_credits", kOptional)),
        omit_empty(field<&R::settings>("settings", kOptional)),
    };
    static const RecordDesc desc{"struct ProviderSessionFields", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ProviderSessionMembers*) {
    // Filled by a lambda that runs once, on the first call, and takes the descriptions from the
    // session's member table. No key is spelled out here, so new members are added to that table
    // only.
    static const std::array<FieldDesc, kSessionMembers> fields = [] {
        std::array<FieldDesc, kSessionMembers> out{};
        for (std::size_t i = 0; i < kSessionMembers; ++i) out[i] = session_members()[i].field;
        return out;
    }();
    static const RecordDesc desc{"struct ProviderSessionMembers", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

// The session's "state" is written whole, an empty object for a desk without a session.
const RecordDesc& json_record(ProviderSessionDocument*) {
    using R = ProviderSessionDocument;
    // The order is part of the contract: the provider document's reader takes the first key for
    // has_resume and the second for state. A new field belongs after these two.
    static const FieldDesc fields[] = {
        defaulted<&R::has_resume>("has_resume"),
        defaulted<&R::state>("state"),
    };
    static const RecordDesc desc{"struct ProviderSessionDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(ImageDocument*) {
    using R = ImageDocument;
    // Only the path is a plain field. The picture's data and the error are both optional, so one
    // record serves an image that was read as well as one that was not.
    static const FieldDesc fields[] = {
        field<&R::path>("path"),
        omit_empty(field<&R::resolved>("resolved", kOptional)),
        omit_empty(field<&R::name>("name", kOptional)),
        omit_empty(field<&R::mime>("mime", kOptional)),
        omit_empty(field<&R::bytes>("bytes", kOptional)),
        omit_empty(field<&R::data>("data", kOptional)),
        omit_empty(field<&R::width>("width", kOptional)),
        omit_empty(field<&R::height>("height", kOptional)),
        omit_empty(field<&R::original_width>("original_width", kOptional)),
        omit_empty(field<&R::original_height>("original_height", kOptional)),
        omit_empty(field<&R::error>("error", kOptional)),
    };
    static const RecordDesc desc{"struct ImageDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(PluginTabView*) {
    using R = PluginTabView;
    static const FieldDesc fields[] = {
        field<&R::title>("title"),
        field<&R::blocks>("blocks"),
        field<&R::url>("url"),
    };
    static const RecordDesc desc{"struct PluginTabView", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(PluginTabDocument*) {
    using R = PluginTabDocument;
    static const FieldDesc fields[] = {
        field<&R::plugin>("plugin"),
        field<&R::name>("name"),
        field<&R::view>("view"),
        field<&R::error>("error"),
        field<&R::busy>("busy"),
        field<&R::revision>("revision"),
    };
    static const RecordDesc desc{"struct PluginTabDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(WorkspaceProvider*) {
    using R = WorkspaceProvider;
    // The workspace document's reader does not use this table for its list of providers; it goes
    // through read_provider_entry. A key changed here has to be changed there too.
    static const FieldDesc fields[] = {
        defaulted<&R::name>("name"),
        defaulted<&R::available>("available"),
        defaulted<&R::executable>("executable", true),
        defaulted<&R::args>("args", true),
    };
    static const RecordDesc desc{"struct WorkspaceProvider", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(WorkspacePluginTab*) {
    using R = WorkspacePluginTab;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::name>("name"),
    };
    static const RecordDesc desc{"struct WorkspacePluginTab", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(WorkspaceTerminal*) {
    using R = WorkspaceTerminal;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::terminal>("terminal"),
        field<&R::name>("name"),
        defaulted<&R::room>("room", true),
        defaulted<&R::group>("group", true),
        defaulted<&R::exited>("exited"),
    };
    static const RecordDesc desc{"struct WorkspaceTerminal", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(WorkspaceAgent*) {
    using R = WorkspaceAgent;
    static const FieldDesc fields[] = {
        field<&R::agent>("agent"),
        field<&R::generation>("generation"),
        field<&R::name>("name"),
        defaulted<&R::provider>("provider"),
        defaulted<&R::group>("group", true),
        defaulted<&R::exited>("exited"),
        defaulted<&R::provider_document>("provider_document"),
    };
    static const RecordDesc desc{"struct WorkspaceAgent", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(CampusOccupant*) {
    using R = CampusOccupant;
    // The workspace document's reader takes occupants through read_campus_occupant_entry, which
    // spells these keys itself. The two lists have to be kept in step.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::agent>("agent"),
        field<&R::terminal>("terminal"),
        field<&R::role>("role"),
        field<&R::state>("state"),
        field<&R::color>("color"),
        field<&R::quota_hit>("quota_hit"),
        field<&R::name>("name"),
        field<&R::status>("status"),
        field<&R::bubble>("bubble"),
        field<&R::model_provider>("model_provider"),
        omit_empty(field<&R::summary>("summary", kOptional)),
    };
    static const RecordDesc desc{"struct CampusOccupant", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(SessionHistoryEntry*) {
    using R = SessionHistoryEntry;
    static const FieldDesc fields[] = {
        field<&R::key>("key"),
        field<&R::session>("session"),
    };
    static const RecordDesc desc{"struct SessionHistoryEntry", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(KeptAgentEntry*) {
    using R = KeptAgentEntry;
    static const FieldDesc fields[] = {
        field<&R::profile>("profile"),
        field<&R::revision>("revision"),
    };
    static const RecordDesc desc{"struct KeptAgentEntry", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(TerminalProfileEntry*) {
    using R = TerminalProfileEntry;
    // The same two keys as for KeptAgentEntry, but a record of its own, since the description is
    // chosen by type.
    static const FieldDesc fields[] = {
        field<&R::profile>("profile"),
        field<&R::revision>("revision"),
    };
    static const RecordDesc desc{"struct TerminalProfileEntry", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

const RecordDesc& json_record(WorkspaceDocument*) {
    using R = WorkspaceDocument;
    // Accounts, providers, workspace and campus stand here for the record's sake, while
    // read_document removes them first and fills them itself. They have to remain defaulted, or
    // the reduced copy would lack required members. The flags in room_has_space do go through this
    // record, as plain JSON values, and are checked afterwards.
    static const FieldDesc fields[] = {
        defaulted<&R::administration>("administration"),
        defaulted<&R::revision>("revision"),
        defaulted<&R::workspace>("workspace", true),
        defaulted<&R::accounts>("accounts"),
        defaulted<&R::plugins>("plugins"),
        defaulted<&R::providers>("providers"),
        defaulted<&R::terminals>("terminals"),
        defaulted<&R::agents>("agents"),
        defaulted<&R::agent_capacity>("agent_capacity"),
        defaulted<&R::active_agents>("active_agents"),
        defaulted<&R::agent_placement>("agent_placement"),
        defaulted<&R::room_has_space>("room_has_space"),
        defaulted<&R::campus>("campus"),
        defaulted<&R::history>("history"),
        defaulted<&R::kept_agents>("kept_agents"),
        defaulted<&R::terminal_profiles>("terminal_profiles"),
    };
    static const RecordDesc desc{"struct WorkspaceDocument", fields, kDocumentOpen, kDocumentNoArrayForm};
    return desc;
}

}  // namespace vantoril::workspace_net
