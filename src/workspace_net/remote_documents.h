#pragma once
// The documents a host serves to its viewers, each declared once: the host
// fills a record and writes it, a viewer reads the same record. Unknown keys
// are skipped, so a newer host's additions do not stop an older viewer; the
// fields a viewer does without take their defaults when absent. A viewer reads
// a document whole, once per handle (read_document, DocumentReading below).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/settings_view.h"
#include "base/result.h"
#include "json/record.h"
#include "json/value.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "providers/provider_controls.h"
#include "storage/settings.h"
#include "workspace_net/agent_summary.h"

namespace vantoril::workspace_net {

// ---- Notifications: the workspace's desks and managed tasks

struct NotificationAgent {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    std::string name;
    std::optional<std::string> activity;  // null when the desk reports none
    bool stopped = false;
    std::uint64_t approvals = 0;  // requests waiting for an answer
    bool operator==(const NotificationAgent&) const = default;
};
struct NotificationTask {
    std::uint64_t id = 0;
    std::uint64_t revision = 0;
    manager::ManagedTaskState state = manager::ManagedTaskState::Todo;
    bool operator==(const NotificationTask&) const = default;
};
struct NotificationsDocument {
    std::vector<NotificationAgent> agents;
    std::vector<NotificationTask> tasks;
    bool operator==(const NotificationsDocument&) const = default;
};

// ---- Plans: the workspace folder's plan list, and one plan

struct PlanListEntry {
    std::string name;
    std::string title;
    std::uint64_t bytes = 0;
    std::uint64_t updated = 0;
    std::optional<std::string> revision;  // null when the file has none
    bool operator==(const PlanListEntry&) const = default;
};
struct PlansDocument {
    std::vector<PlanListEntry> plans;
    bool truncated = false;
    bool operator==(const PlansDocument&) const = default;
};
struct PlanDocument {
    std::string name;
    std::string title;
    std::string revision;
    std::string content;
    std::optional<std::string> observation_error;  // null when the observation was recorded or not needed
    bool operator==(const PlanDocument&) const = default;
};

// ---- Manager: the manager-state records of one workspace

struct ManagerDocument {
    std::vector<manager::AgentRecord> agents;
    std::vector<manager::GroupRecord> rooms;
    std::vector<manager::ManagerRecord> roles;
    std::vector<manager::WorkerTemplate> templates;
    std::vector<manager::ManagedTask> tasks;
    std::vector<manager::TaskStepJournal> steps;
    std::vector<manager::Delivery> deliveries;
    std::vector<manager::HandoffReceipt> handoffs;
    std::vector<manager::PendingManagerEvent> events;
    std::vector<manager::CommandOutcome> outcomes;
    std::vector<manager::LaunchIntent> launches;
    std::vector<manager::ToolReceipt> tool_receipts;
    std::vector<manager::AuditRecord> audit;
    std::vector<manager::PlanMetadata> plans;
    // Filled by the owner's sample on every sample, after the document was built.
    std::vector<manager::FieldMoveOrphan> field_move_orphans;
    std::optional<manager::SnapshotGauge> gauge;
    bool operator==(const ManagerDocument&) const = default;
};

// ---- Terminal: one terminal desk and the formatted state of its screen

struct TerminalDocument {
    std::uint64_t id = 0;
    std::string name;
    std::optional<std::uint64_t> room;  // the room's id; null when the host names none
    std::string executable;
    std::vector<std::string> arguments;
    std::string activity;
    std::optional<std::string> exited;  // the exit report; null while it runs
    std::pair<std::uint16_t, std::uint16_t> size;  // (rows, columns)
    std::uint64_t scroll = 0;
    std::vector<std::uint8_t> screen;  // the bytes that replay the screen
    bool operator==(const TerminalDocument&) const = default;
};

// ---- Agent desk: provider diagnostics, waiting approvals, a conversation's image

struct DiagnosticsDocument {
    std::string diagnostics;  // the provider's captured standard error
    bool operator==(const DiagnosticsDocument&) const = default;
};

// An option without an id is offered by no button; one without a name shows its id.
struct ApprovalOption {
    std::string id;
    std::string name;
    std::string kind;
    bool operator==(const ApprovalOption&) const = default;
};
// One waiting request with the `request` and `binding` an answer must name:
// a Codex server request's `method` and `details`, else the card's `title`,
// `options` and, for a question, its `questions`.
struct ApprovalEntry {
    std::string request;
    std::string binding;
    std::optional<std::string> method;
    std::optional<json::Value> details;
    std::optional<std::string> title;
    std::optional<std::vector<ApprovalOption>> options;
    std::optional<json::Value> questions;
    bool operator==(const ApprovalEntry&) const = default;
};
using ApprovalsDocument = std::vector<ApprovalEntry>;

// The provider document: the provider's own members (its session "state" and
// "revision" among them) with the desk's fields beside them.
struct ProviderDeskFields {
    std::string name;
    std::optional<providers::ProviderCli> provider;  // absent: not named
    std::string environment;
    std::optional<std::uint64_t> generation;  // absent from an older host's document: not known
    bool stopped = false;
    bool retired = false;
    bool allow_edits = false;
    bool coordination = false;
    bool restore_idle = false;
    std::optional<std::uint64_t> account_id;  // null: the CLI's own login
    std::optional<std::uint64_t> group;       // the room's id
    bool workspace_manager = false;
    std::string model;
    std::string effort;
    std::optional<std::string> activity;
    std::optional<std::string> startup_error;
    storage::AccountSwitch account_switch;
    std::optional<providers::ProviderControls> maintenance;  // left out when the CLI's state is not known
    std::optional<std::string> revision;             // left out when the provider gives its own
    bool operator==(const ProviderDeskFields&) const = default;
};
// What the host adds to a structured session's "state". A Codex session gives
// `effort_summary`, the others their context percentage and credits (null
// when not reported); the other kind's keys are left out. An ACP session
// gives its `settings` as the viewer's settings view reads them.
struct ProviderSessionFields {
    std::string error;
    bool busy = false;  // a turn runs
    std::optional<std::uint64_t> context_used;
    std::optional<std::uint64_t> context_size;
    std::optional<std::string> effort_summary;
    std::optional<std::optional<double>> context_percent;
    std::optional<std::optional<double>> reported_credits;
    std::optional<agents::SettingsView> settings;
    bool operator==(const ProviderSessionFields&) const = default;
};

// One entry of a session's models, modes or efforts: its value and the label
// shown (the host gives the value again when the provider names none).
using SessionChoice = std::pair<std::string, std::string>;

// The session's own members in "state". A Codex session gives its models,
// selected model, efforts, effort and permissions with `has_thread`; an ACP or
// Claude Code session its models, modes and configuration options with
// `has_session`; a desk without a session gives none. A `selected_model` that
// is no text is present all the same (null inside). A viewer shows a `model`
// before the selected one; no session of this host names one.
struct ProviderSessionMembers {
    std::optional<std::string> model;
    std::optional<std::vector<SessionChoice>> models;
    std::optional<std::optional<std::string>> selected_model;
    std::optional<std::vector<SessionChoice>> efforts;
    std::optional<std::string> effort;
    std::optional<std::string> permissions;
    std::optional<std::vector<std::string>> permission_options;
    std::optional<std::vector<SessionChoice>> modes;
    std::optional<std::vector<agents::ConfigOption>> config_options;
    std::optional<bool> ready;
    std::optional<bool> has_thread;
    std::optional<bool> has_session;
    bool operator==(const ProviderSessionMembers&) const = default;
};
// What the session gives the Provider document, over which its "revision" is
// taken: whether a resumable session is recorded, and the session's members.
struct ProviderSessionDocument {
    bool has_resume = false;
    ProviderSessionMembers state;
    bool operator==(const ProviderSessionDocument&) const = default;
};

// The Provider document as a viewer reads it: the desk's fields and, for a
// structured session, its "state": the host's additions, and the session's
// own members (its models, modes, permissions ...) as the provider gives them.
// The session's members read leniently, as the controls draw what they can: a
// member of the wrong kind is absent, a list entry that does not read is
// skipped, a choice without a text label is labelled with its value, and a flag
// that is no boolean is false.
struct ProviderDocument {
    ProviderDeskFields desk;
    std::optional<ProviderSessionFields> session;  // none without a "state"
    ProviderSessionDocument own;                   // the session's members; none given without a "state"
    json::Value state;                             // the "state" object; null without one
    bool operator==(const ProviderDocument&) const = default;
};

// The picture a conversation names: "path" and either the fitted JPEG or "error".
struct ImageDocument {
    std::string path;
    std::optional<std::string> resolved;
    std::optional<std::string> name;
    std::optional<std::string> mime;
    std::optional<std::uint64_t> bytes;
    std::optional<std::string> data;  // Base64
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    std::optional<std::uint64_t> original_width;
    std::optional<std::uint64_t> original_height;
    std::optional<std::string> error;
    bool operator==(const ImageDocument&) const = default;
};

// ---- Plugin: a web page tab's document, made from its settings

struct PluginTabView {
    std::string title;
    std::vector<json::Value> blocks;
    std::string url;
    bool operator==(const PluginTabView&) const = default;
};
struct PluginTabDocument {
    std::uint64_t plugin = 0;
    std::string name;
    PluginTabView view;
    std::string error;
    bool busy = false;
    std::uint64_t revision = 0;
    bool operator==(const PluginTabDocument&) const = default;
};

// ---- Workspace: the shared workspace as a viewer reads it, with the lists of
// its campus and history

// A provider the host can launch: found on the host (its manager's kind as the
// executable, no arguments) or not (both null).
struct WorkspaceProvider {
    std::string name;
    bool available = false;
    std::optional<std::string> executable;
    json::Value args;  // as the host wrote it; null when missing
    bool operator==(const WorkspaceProvider&) const = default;
};
struct WorkspacePluginTab {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const WorkspacePluginTab&) const = default;
};
// "id" and "room" for the Terminals section; "terminal" and "group" for the campus.
struct WorkspaceTerminal {
    std::uint64_t id = 0;
    std::uint64_t terminal = 0;
    std::string name;
    std::optional<std::uint64_t> room;
    std::optional<std::uint64_t> group;
    bool exited = false;
    bool operator==(const WorkspaceTerminal&) const = default;
};
struct WorkspaceAgent {
    std::uint64_t agent = 0;
    std::uint64_t generation = 0;
    std::string name;
    std::string provider;  // "Codex", "Kiro", ...
    std::optional<std::uint64_t> group;
    bool exited = false;
    json::Value provider_document;  // null when the desk has none
    bool operator==(const WorkspaceAgent&) const = default;
};
// One seat of a room on the campus: a terminal, a running agent (with its
// summary) or a kept agent that does not run.
struct CampusOccupant {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> agent;
    std::optional<std::uint64_t> terminal;
    std::string role;
    std::string state;
    std::array<std::uint8_t, 4> color{};  // r, g, b, a
    bool quota_hit = false;
    std::string name;
    std::string status;
    std::string bubble;
    std::string model_provider;
    std::optional<AgentSummary> summary;
    bool operator==(const CampusOccupant&) const = default;
};
struct SessionHistoryEntry {
    std::string key;
    storage::ProviderSessionRecord session;
    bool operator==(const SessionHistoryEntry&) const = default;
};
struct KeptAgentEntry {
    storage::ConversationProfile profile;
    std::string revision;
    bool operator==(const KeptAgentEntry&) const = default;
};
struct TerminalProfileEntry {
    storage::LaunchProfile profile;
    std::string revision;
    bool operator==(const TerminalProfileEntry&) const = default;
};
struct WorkspaceDocument {
    bool administration = false;  // remote administration is on
    std::string revision;
    // The host's workspace record, its plugins' arguments and environments
    // emptied; absent when the document has none.
    std::optional<storage::Workspace> workspace;
    std::vector<storage::ProviderAccount> accounts;  // names and kinds, no credentials
    std::vector<WorkspacePluginTab> plugins;
    std::vector<WorkspaceProvider> providers;  // in the campus's provider order
    std::vector<WorkspaceTerminal> terminals;
    std::vector<WorkspaceAgent> agents;
    std::uint64_t agent_capacity = 0;
    std::uint64_t active_agents = 0;
    bool agent_placement = false;
    // A flag by room, in room order. Held as values because the record forms
    // have no list of bool; a viewer's read takes true and false only
    // (read_flag_list_from_array).
    std::vector<json::Value> room_has_space;
    std::vector<std::vector<CampusOccupant>> campus;  // by room
    std::vector<SessionHistoryEntry> history;
    std::vector<KeptAgentEntry> kept_agents;
    std::vector<TerminalProfileEntry> terminal_profiles;
    bool operator==(const WorkspaceDocument&) const = default;
};

const json::RecordDesc& json_record(NotificationAgent*);
const json::RecordDesc& json_record(NotificationTask*);
const json::RecordDesc& json_record(NotificationsDocument*);
const json::RecordDesc& json_record(PlanListEntry*);
const json::RecordDesc& json_record(PlansDocument*);
const json::RecordDesc& json_record(PlanDocument*);
const json::RecordDesc& json_record(ManagerDocument*);
const json::RecordDesc& json_record(TerminalDocument*);
const json::RecordDesc& json_record(DiagnosticsDocument*);
const json::RecordDesc& json_record(ApprovalOption*);
const json::RecordDesc& json_record(ApprovalEntry*);
const json::RecordDesc& json_record(ProviderDeskFields*);
const json::RecordDesc& json_record(ProviderSessionFields*);
const json::RecordDesc& json_record(ProviderSessionMembers*);
const json::RecordDesc& json_record(ProviderSessionDocument*);
const json::RecordDesc& json_record(ImageDocument*);
const json::RecordDesc& json_record(PluginTabView*);
const json::RecordDesc& json_record(PluginTabDocument*);
const json::RecordDesc& json_record(WorkspaceProvider*);
const json::RecordDesc& json_record(WorkspacePluginTab*);
const json::RecordDesc& json_record(WorkspaceTerminal*);
const json::RecordDesc& json_record(WorkspaceAgent*);
const json::RecordDesc& json_record(CampusOccupant*);
const json::RecordDesc& json_record(SessionHistoryEntry*);
const json::RecordDesc& json_record(KeptAgentEntry*);
const json::RecordDesc& json_record(TerminalProfileEntry*);
const json::RecordDesc& json_record(WorkspaceDocument*);

// ---- Reading: what a viewer makes of a document the host sent

// The record of a whole document. A document that does not read names itself
// and why: "The host's Plans document does not read: missing field `name`".
// T is one of the documents above, or ProviderDocument.
template <class T> Result<T> read_document(const json::Value& document);
template <> Result<ProviderDocument> read_document<ProviderDocument>(const json::Value& document);
// The Workspace document's "campus" is read entry by entry
// (read_campus_occupant_entry): an entry that does not read is left out and
// hides no other, an inner list that is not an array is empty, and a
// "campus" that is not an array gives no lists. Its "accounts" are read the
// same way (read_account_entry), and so are its "providers"
// (read_provider_entry); either one that is not an array gives none.
// Its "workspace" is read by storage::read_workspace_record_from_value (absent
// when missing or null) and its "room_has_space" by read_flag_list_from_array;
// a failure of either fails the document.
template <> Result<WorkspaceDocument> read_document<WorkspaceDocument>(const json::Value& document);
// The Manager document's "gauge" is read by read_snapshot_gauge_from_value
// (absent when null); a gauge that does not read fails the document.
template <> Result<ManagerDocument> read_document<ManagerDocument>(const json::Value& document);

// The manager state's size gauge. Open: another key is skipped with its value;
// `bytes` may be null, `pending` and `limit` are required ([bytes, pending, limit]).
Result<manager::SnapshotGauge> read_snapshot_gauge_from_value(json::Value value);
Result<manager::SnapshotGauge> read_snapshot_gauge_from_object(json::Object entries);
Result<manager::SnapshotGauge> read_snapshot_gauge_from_array(json::Array elements);

// The workspace record of a Workspace document's "workspace" member; absent
// when there is none or it does not read.
std::optional<storage::Workspace> read_document_workspace(const json::Value& document);

// A Terminal document's "size": [rows, columns], each a u16
// ("invalid length 1, expected a tuple of size 2").
Result<std::pair<std::uint16_t, std::uint16_t>> read_terminal_size_pair(json::Array elements);
// The room flags of a Workspace document: true or false, one an element
// ("invalid type: integer `1`, expected a boolean").
Result<std::vector<bool>> read_flag_list_from_array(json::Array elements);

// One element of the Workspace document's "accounts", or nothing when its
// "id" is not a non-negative integer, its "name" is not a text (a blank one
// reads) or its "provider" names no provider (compared without regard to
// ASCII case); "api_key" counts only when true.
std::optional<storage::ProviderAccount> read_account_entry(const json::Value& element);

// One element of the Workspace document's "providers", or nothing when it is
// not an object. "name" and "executable" count only as texts, "available"
// only when true; "args" is kept as it is, null when missing (the launch form
// refuses anything but a list of texts).
std::optional<WorkspaceProvider> read_provider_entry(const json::Value& element);

inline constexpr std::string_view kModelProviderUnavailable = "Model/provider unavailable";
// One element of the campus's inner lists, or nothing when its "color" is not
// four integers 0 to 255, its "role" or "state" names no role or card state
// (a string, or an object of that one key holding null), its "id" is not a
// non-negative integer, or its "name", "status" or "bubble" is not a text.
// "quota_hit" counts only when true; "agent" and "terminal" are absent unless
// non-negative integers; "model_provider" is kModelProviderUnavailable unless
// a text; "summary" is none unless it reads.
std::optional<CampusOccupant> read_campus_occupant_entry(const json::Value& element);

// A document read once per handle: the record of the handle read last, or why
// it did not read.
template <class T> class DocumentReading {
public:
    // Reads `document` when it is not the handle read last. Null while there is
    // no document, and when it does not read; then `failed`, when given, takes
    // the error, on the call that read it only.
    const T* read(std::shared_ptr<const json::Value> document, std::string* failed = nullptr) {
        if (document != handle_) {
            handle_ = std::move(document);
            record_.reset();
            error_.clear();
            if (handle_) {
                Result<T> got = read_document<T>(*handle_);
                if (got.ok()) {
                    record_ = std::move(got).value();
                } else {
                    error_ = got.error();
                    if (failed) *failed = error_;
                }
            }
        }
        return record_ ? &*record_ : nullptr;
    }
    // Why the document read last did not read; empty when it did.
    const std::string& error() const { return error_; }

private:
    std::shared_ptr<const json::Value> handle_;
    std::optional<T> record_;
    std::string error_;
};

// One entry of a document's list: its member `key` (null when the entry is
// no object or has none), an unsigned identifier, a text.
const json::Value& entry_member(const json::Value& element, std::string_view key);
std::optional<std::uint64_t> entry_identifier(const json::Value& v);
std::optional<std::string> entry_text(const json::Value& v);

}  // namespace vantoril::workspace_net
