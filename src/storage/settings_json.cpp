/*
 * Describes the settings records to the JSON library as static tables of fields and words, and
 * builds the readers, writers and revision hashes on them. The pointer argument of json_record and
 * json_enum picks the overload by its type and is not read, so callers here pass null. File bytes
 * enter through read_settings, which starts at the Settings table and reaches the nested records
 * through their own tables; writing goes back through the same tables. The compact text of four
 * record types is also what their revisions are hashed from, so a changed key or field changes
 * those hashes. SpecialtySet, a bit set, joins in as a JSON list through hand-written list
 * operations at the end.
 */
#include "storage/settings_json.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <utility>

#include "json/writer.h"

namespace vantoril::storage {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

namespace {

// Defaults for missing keys whose value is not to be zero or false. They are passed to `defaulted`
// as template arguments.
constexpr bool yes() { return true; }
constexpr std::uint64_t one() { return 1; }

// Both spellings of a provider list it in the stored order.
template <std::string_view providers::ProviderEntry::*Name, std::size_t... I>
constexpr std::array<json::VariantDesc, sizeof...(I)> provider_variants(std::index_sequence<I...>) {
    return {json::VariantDesc(providers::provider_info(providers::stored_provider_order[I]).*Name)...};
}
template <std::string_view providers::ProviderEntry::*Name>
constexpr auto provider_variants() {
    return provider_variants<Name>(std::make_index_sequence<providers::kProviderCount>());
}

// Finds the position of a provider in the stored order, which is its variant index in both
// spellings. The pointer comes without a type and must point to a ProviderCli.
std::size_t stored_provider_index(const void* value) {
    const auto cli = *static_cast<const ProviderCli*>(value);
    for (std::size_t i = 0; i < providers::stored_provider_order.size(); ++i)
        if (providers::stored_provider_order[i] == cli) return i;
    // A provider that the stored order does not list is given index 0, the same as the first one
    // listed.
    return 0;
}

// The reverse of stored_provider_index. The index is not checked here, so it must be below the
// size of stored_provider_order, as a position in the variants is.
void select_stored_provider(void* value, std::size_t index) {
    *static_cast<ProviderCli*>(value) = providers::stored_provider_order[index];
}

}  // namespace

}  // namespace vantoril::storage

namespace vantoril::providers {

// Stands in the namespace of ProviderCli, where argument-dependent lookup on the pointer type
// finds it. This is the settings spelling; the manager spelling has its own operations in
// lower_case_provider_kind_ops.
const json::EnumDesc& json_enum(ProviderCli*) {
    static constexpr auto variants = storage::provider_variants<&ProviderEntry::stored_kind>();
    static const json::EnumDesc desc{"SettingsProviderKind", variants, {}, &storage::stored_provider_index,
                                     &storage::select_stored_provider};
    return desc;
}

}  // namespace vantoril::providers

namespace vantoril::storage {

// ---- words of the settings records

VANTORIL_JSON_UNIT_ENUM(Permissions, "Permissions", "read_only", "workspace", "auto", "full_access")
VANTORIL_JSON_UNIT_ENUM(LegacyTaskState, "TaskState", "Todo", "Queued", "Done")
VANTORIL_JSON_UNIT_ENUM(RemoteBindingState, "BindingState", "registration_pending", "published", "unpublished", "conflict",
                        "recovery_required")
VANTORIL_JSON_UNIT_ENUM(RemoteBindingIssue, "BindingIssue", "ambiguous_response", "conflicting_registration",
                        "conflicting_completion", "duplicate_remote_workspace", "local_identity_mismatch")
VANTORIL_JSON_UNIT_ENUM(Specialty, "Specialty", "orchestrator", "planner", "builder", "writer", "reviewer", "explorer",
                        "watcher", "advisor")

// Collaboration commands carry a link's kind as buffered content, where its
// variant index (0 collaborate, 1 handoff) stands for the word.
const json::EnumDesc& json_enum(LinkKind*) {
    // The order must follow the values of LinkKind, because match_link_kind_from_buffered casts a
    // matched position straight to the enum.
    static constexpr json::VariantDesc variants[] = {"collaborate", "handoff"};
    static const json::EnumDesc desc{.name = "LinkKind",
                                     .variants = variants,
                                     .tag = {},
                                     .index = &json::enum_index<LinkKind>,
                                     .select = &json::enum_select<LinkKind>,
                                     .index_in_buffered = true};
    return desc;
}

// Reads a link kind from buffered content by matching it against the variants above. "handoff" is
// at position 1 and so becomes the LinkKind of value 1; content that matches no variant returns
// the matcher's failure.
Result<LinkKind> match_link_kind_from_buffered(const json::Value& value) {
    auto index = json::match_variant_from_buffered(json_enum(static_cast<LinkKind*>(nullptr)), value);
    if (!index) return index.failure();
    return static_cast<LinkKind>(*index);
}
VANTORIL_JSON_UNIT_ENUM(RuleTrigger, "RuleTrigger", "custom", "work_ready", "approved", "changes_requested", "blocked")

const json::TypeOps& lower_case_provider_kind_ops() {
    // Differs from the settings spelling in the words alone: the order and the two index functions
    // are shared, so a provider has the same index in both.
    static constexpr auto variants = provider_variants<&providers::ProviderEntry::manager_kind>();
    static const json::EnumDesc desc{"ProviderKind", variants, {}, &stored_provider_index, &select_stored_provider};
    // Assembled by hand because json_enum(ProviderCli*) already stands for the settings spelling
    // and there can be one such overload per type. `ops` keeps a pointer to `desc`, which is
    // static for that reason.
    static const json::TypeOps ops = [] {
        json::TypeOps o{json::TypeKind::Enum};
        o.enumeration = &desc;
        return o;
    }();
    return ops;
}

// These keys also appear directly inside a workspace plugin, whose table flattens its server. A
// key added here must therefore not clash with one of WorkspacePlugin's own, such as "id" or
// "url".
const RecordDesc& json_record(PluginServer*) {
    static const FieldDesc fields[] = {
        field<&PluginServer::name>("name"),
        field<&PluginServer::command>("command"),
        defaulted<&PluginServer::args>("args"),
        defaulted<&PluginServer::env>("env"),
    };
    static const RecordDesc desc{"struct PluginServer", fields, true};
    return desc;
}

// A tool needs just its name; a missing description or schema takes the default.
const RecordDesc& json_record(Tool*) {
    static const FieldDesc fields[] = {
        field<&Tool::name>("name"),
        defaulted<&Tool::description>("description"),
        defaulted<&Tool::input_schema>("input_schema"),
    };
    static const RecordDesc desc{"struct Tool", fields, true};
    return desc;
}

Result<PluginServer> read_plugin_server(json::Value value) {
    return json::read_from_value<PluginServer>(std::move(value));
}

// Read as bytes: an environment value need not be UTF-8 on Linux.
Result<std::vector<PluginServer>> read_plugin_servers(std::string_view text) {
    return json::read_record_from_bytes<std::vector<PluginServer>>(text);
}

Result<Tool> read_tool(json::Value value) { return json::read_from_value<Tool>(std::move(value)); }

// A manifest file's bytes are checked as UTF-8 while read.
Result<TabManifest> read_tab_manifest(std::string_view bytes) { return json::read_record_from_bytes<TabManifest>(bytes); }

// "name" is the one key a manifest must have. The member behind "private" ends in an underscore
// because the word is reserved in C++.
const RecordDesc& json_record(TabManifest*) {
    static const FieldDesc fields[] = {
        field<&TabManifest::name>("name"),
        defaulted<&TabManifest::description>("description"),
        defaulted<&TabManifest::command>("command"),
        defaulted<&TabManifest::args>("args"),
        defaulted<&TabManifest::env>("env"),
        // A tab folder is there to show a tab: unlike a plugin entry, a manifest without "panel" shows it.
        defaulted<&TabManifest::panel, &yes>("panel"),
        defaulted<&TabManifest::url>("url"),
        defaulted<&TabManifest::private_>("private"),
    };
    static const RecordDesc desc{"struct TabManifest", fields, false};
    return desc;
}

// These declarations are the one reader and writer of links and rules wherever
// they travel: the settings file, handoff receipts, commands and the window.
const RecordDesc& json_record(Link*) {
    // Both ends and the label are required, while a link without a kind or roles still reads.
    static const FieldDesc fields[] = {
        field<&Link::from>("from"),
        field<&Link::to>("to"),
        field<&Link::label>("label"),
        defaulted<&Link::kind>("kind"),
        defaulted<&Link::from_role>("from_role", true),
        defaulted<&Link::to_role>("to_role", true),
    };
    static const RecordDesc desc{"struct Link", fields, false};
    return desc;
}

// A rule without its link, text or trigger is refused; the attempt limit is the one part that may
// be missing.
const RecordDesc& json_record(LinkRule*) {
    static const FieldDesc fields[] = {
        field<&LinkRule::link>("link"),
        field<&LinkRule::text>("text"),
        field<&LinkRule::trigger>("trigger"),
        // Absent when the key is; an array form gives it, if only as null, except in
        // the settings file (settings_reading).
        field<&LinkRule::max_attempts>("max_attempts", Presence::Optional),
    };
    static const RecordDesc desc{"struct LinkRule", fields, false};
    return desc;
}

const RecordDesc& json_record(Placement*) {
    static const FieldDesc fields[] = {
        field<&Placement::group>("group"),
        field<&Placement::x>("x"),
        field<&Placement::y>("y"),
    };
    static const RecordDesc desc{"struct Placement", fields, false};
    return desc;
}

// Given to json::array_read_by in the Graph table, so the rules inside a graph and a list handed
// over directly pass through the same element reader.
Result<std::vector<LinkRule>> read_link_rule_list_from_array(json::Array elements) {
    return json::read_list_elements<LinkRule>(std::move(elements));
}
// Does for the plugins in the Workspace table what the function above does for a graph's rules.
Result<std::vector<WorkspacePlugin>> read_workspace_plugin_list_from_array(json::Array elements) {
    return json::read_list_elements<WorkspacePlugin>(std::move(elements));
}

// No key is required, so an empty object reads as a graph. The two maps have numeric keys, which
// JSON can hold only as text: key 12 is stored as "12".
const RecordDesc& json_record(Graph*) {
    static const FieldDesc fields[] = {
        json::decimal_key_map_field<&Graph::specialties>("specialties", Presence::Defaulted),
        defaulted<&Graph::links>("links"),
        json::array_read_by<&Graph::rules, &read_link_rule_list_from_array>(defaulted<&Graph::rules>("rules")),
        json::decimal_key_map_field<&Graph::positions>("positions", Presence::Defaulted),
    };
    static const RecordDesc desc{"struct Graph", fields, false};
    return desc;
}

// Both keys are required. An entry that lacks one does not read, and the Workspace table then
// drops its label_authors value instead of refusing the workspace.
const RecordDesc& json_record(LabelAuthor*) {
    static const FieldDesc fields[] = {
        field<&LabelAuthor::link>("link"),
        field<&LabelAuthor::agent>("agent"),
    };
    static const RecordDesc desc{"struct LabelAuthor", fields, false};
    return desc;
}

// An entry needs "id" and, through the flattened server, "name" and "command". Without "enabled"
// the plugin counts as enabled. Empty tools and an empty approved launch are left out of the text,
// so they add nothing to the compact text that a workspace's revision is hashed from.
const RecordDesc& json_record(WorkspacePlugin*) {
    static const FieldDesc fields[] = {
        field<&WorkspacePlugin::id>("id"),
        defaulted<&WorkspacePlugin::enabled, &yes>("enabled"),
        defaulted<&WorkspacePlugin::panel>("panel"),
        defaulted<&WorkspacePlugin::url>("url"),
        defaulted<&WorkspacePlugin::manifest>("manifest"),
        defaulted<&WorkspacePlugin::private_>("private"),
        json::omit_empty(defaulted<&WorkspacePlugin::tools>("tools")),
        // Beside the plugin's own keys: the approved launch of a plugin an agent or a tab
        // file set, so nothing from the repository starts before the person approves it.
        json::omit_empty(defaulted<&WorkspacePlugin::approved_launch>("approved_launch")),
        json::flattened<&WorkspacePlugin::server>(),
    };
    static const RecordDesc desc{"struct WorkspacePlugin", fields, true, false};
    return desc;
}

// "name", "directory" and "groups" are required. Records can also come as arrays, which are read
// by position, so the order of the fields is part of the format and a new field cannot simply go
// in between.
const RecordDesc& json_record(Workspace*) {
    static const FieldDesc fields[] = {
        defaulted<&Workspace::collaboration>("collaboration"),
        defaulted<&Workspace::id>("id"),
        json::usize_key_map_defaulted<&Workspace::room_frames>("room_frames"),
        field<&Workspace::name>("name"),
        field<&Workspace::directory>("directory"),
        field<&Workspace::groups>("groups"),
        defaulted<&Workspace::group_ids>("group_ids"),
        json::usize_defaulted<&Workspace::seats>("seats"),
        json::array_read_by<&Workspace::plugins, &read_workspace_plugin_list_from_array>(
            defaulted<&Workspace::plugins>("plugins")),
        // Beside the nine, object form only: who wrote which link label, so an agent edits only its
        // own labels. A value that does not read is dropped, which leaves agents no labels to edit.
        json::extra_member(json::omit_empty(defaulted<&Workspace::label_authors>("label_authors"))),
    };
    static const RecordDesc desc{"struct Workspace", fields, true};
    return desc;
}

// An empty last session or campus place is left out of the text. Once set, either one is part of
// the compact text, so setting it changes the profile's revision.
const RecordDesc& json_record(LaunchProfile*) {
    static const FieldDesc fields[] = {
        defaulted<&LaunchProfile::id>("id"),
        defaulted<&LaunchProfile::own_history>("own_history"),
        defaulted<&LaunchProfile::account_id>("account_id", true),
        field<&LaunchProfile::name>("name"),
        json::usize_field<&LaunchProfile::workspace>("workspace"),
        json::usize_field<&LaunchProfile::group>("group"),
        field<&LaunchProfile::executable>("executable"),
        field<&LaunchProfile::args>("args"),
        defaulted<&LaunchProfile::startup>("startup"),
        json::omit_empty(defaulted<&LaunchProfile::last_session>("last_session", true)),
        json::extra_member(json::omit_empty(defaulted<&LaunchProfile::campus_place>("campus_place", true))),
    };
    static const RecordDesc desc{"struct LaunchProfile", fields, true};
    return desc;
}

// "provider" goes through json_enum(ProviderCli*), so it is "Codex" here and not "codex". A
// missing "api_key" reads as false.
const RecordDesc& json_record(ProviderAccount*) {
    static const FieldDesc fields[] = {
        defaulted<&ProviderAccount::api_key>("api_key"),
        field<&ProviderAccount::id>("id"),
        field<&ProviderAccount::name>("name"),
        field<&ProviderAccount::provider>("provider"),
    };
    static const RecordDesc desc{"struct ProviderAccount", fields, true};
    return desc;
}

// The account and the rollout path may be missing, which leaves them without a value; the other
// six keys must be there.
const RecordDesc& json_record(ProviderSessionRecord*) {
    static const FieldDesc fields[] = {
        field<&ProviderSessionRecord::provider>("provider"),
        field<&ProviderSessionRecord::account_id>("account_id", Presence::Optional),
        field<&ProviderSessionRecord::session_id>("session_id"),
        field<&ProviderSessionRecord::label>("label"),
        field<&ProviderSessionRecord::workspace_id>("workspace_id"),
        field<&ProviderSessionRecord::model>("model"),
        field<&ProviderSessionRecord::reasoning_effort>("reasoning_effort"),
        field<&ProviderSessionRecord::rollout_path>("rollout_path", Presence::Optional),
    };
    static const RecordDesc desc{"struct ProviderSessionRecord", fields, true};
    return desc;
}

// Just the rollout path and the previous session may be missing, so an empty object is refused. A
// conversation with no switch data leaves out the whole "switch" key instead, which the
// ConversationRuntime table allows.
const RecordDesc& json_record(AccountSwitch*) {
    static const FieldDesc fields[] = {
        defaulted<&AccountSwitch::rollout_path>("rollout_path", true),
        field<&AccountSwitch::automatic>("automatic"),
        field<&AccountSwitch::allow_paid>("allow_paid"),
        field<&AccountSwitch::eligible>("eligible"),
        field<&AccountSwitch::attempted>("attempted"),
        field<&AccountSwitch::previous_session>("previous_session", Presence::Optional),
        field<&AccountSwitch::handoff>("handoff"),
        field<&AccountSwitch::new_session_pending>("new_session_pending"),
    };
    static const RecordDesc desc{"struct AccountSwitch", fields, true};
    return desc;
}

// "restore" and "model" are required. As with "private", the member behind "switch" has an
// underscore because the word is reserved in C++.
const RecordDesc& json_record(ConversationRuntime*) {
    static const FieldDesc fields[] = {
        defaulted<&ConversationRuntime::codex_permissions>("codex_permissions", true),
        defaulted<&ConversationRuntime::startup_disabled>("startup_disabled"),
        defaulted<&ConversationRuntime::reasoning_effort>("reasoning_effort"),
        defaulted<&ConversationRuntime::switch_>("switch"),
        field<&ConversationRuntime::restore>("restore"),
        field<&ConversationRuntime::model>("model"),
        field<&ConversationRuntime::account_id>("account_id", Presence::Optional),
    };
    static const RecordDesc desc{"struct ConversationRuntime", fields, true};
    return desc;
}

// Records without a runtime, the three ids or a provider still read, with defaults in their place.
// The remaining six keys are required, among them "workspace" and "group", which are kept beside
// "workspace_id" and "group_id".
const RecordDesc& json_record(ConversationProfile*) {
    static const FieldDesc fields[] = {
        defaulted<&ConversationProfile::runtime>("runtime"),
        defaulted<&ConversationProfile::agent_id>("agent_id"),
        defaulted<&ConversationProfile::workspace_id>("workspace_id"),
        defaulted<&ConversationProfile::group_id>("group_id"),
        defaulted<&ConversationProfile::provider>("provider"),
        field<&ConversationProfile::name>("name"),
        field<&ConversationProfile::workspace>("workspace"),
        field<&ConversationProfile::group>("group"),
        field<&ConversationProfile::thread_id>("thread_id"),
        field<&ConversationProfile::allow_edits>("allow_edits"),
        field<&ConversationProfile::coordination>("coordination"),
    };
    static const RecordDesc desc{"struct ConversationProfile", fields, true};
    return desc;
}

// Describes the shape alone. A published binding with no remote id reads without failure here, and
// so does a local revision of 0; check_remote_binding_metadata is what refuses them. A missing
// local revision becomes 1, the lowest that check accepts.
const RecordDesc& json_record(RemoteWorkspaceBinding*) {
    static const FieldDesc fields[] = {
        field<&RemoteWorkspaceBinding::local_workspace_id>("local_workspace_id"),
        field<&RemoteWorkspaceBinding::operation_id>("operation_id"),
        field<&RemoteWorkspaceBinding::installation_id>("installation_id"),
        field<&RemoteWorkspaceBinding::host_device_id>("host_device_id"),
        field<&RemoteWorkspaceBinding::product_principal_ref>("product_principal_ref"),
        defaulted<&RemoteWorkspaceBinding::remote_workspace_id>("remote_workspace_id", true),
        defaulted<&RemoteWorkspaceBinding::registration_revision>("registration_revision", true),
        defaulted<&RemoteWorkspaceBinding::local_revision, &one>("local_revision"),
        field<&RemoteWorkspaceBinding::state>("state"),
        defaulted<&RemoteWorkspaceBinding::issue>("issue", true),
    };
    static const RecordDesc desc{"struct RemoteWorkspaceBinding", fields, true};
    return desc;
}

const RecordDesc& json_record(Task*) {
    static const FieldDesc fields[] = {
        field<&Task::id>("id"),
        field<&Task::workspace>("workspace"),
        field<&Task::title>("title"),
        field<&Task::description>("description"),
        field<&Task::state>("state"),
        // An array form gives the assignee, if only as null; it may end before assignee_id.
        json::required_in_array(defaulted<&Task::assignee>("assignee", true)),
        defaulted<&Task::assignee_id>("assignee_id", true),
    };
    static const RecordDesc desc{"struct Task", fields, true};
    return desc;
}

// Just "version" and "workspaces" are required: {"version": 1, "workspaces": []} reads, with
// next_identity at 1 and the other fields at their defaults.
const RecordDesc& json_record(Settings*) {
    static const FieldDesc fields[] = {
        defaulted<&Settings::remote_administration>("remote_administration"),
        defaulted<&Settings::campus_reduced_motion>("campus_reduced_motion"),
        defaulted<&Settings::campus_provider_colors>("campus_provider_colors"),
        defaulted<&Settings::accounts>("accounts"),
        defaulted<&Settings::account_environments>("account_environments"),
        defaulted<&Settings::restore_agents>("restore_agents"),
        defaulted<&Settings::release_notes_seen>("release_notes_seen"),
        field<&Settings::version>("version"),
        defaulted<&Settings::next_identity, &one>("next_identity"),
        field<&Settings::workspaces>("workspaces"),
        defaulted<&Settings::remote_workspace_bindings>("remote_workspace_bindings"),
        defaulted<&Settings::profiles>("profiles"),
        defaulted<&Settings::conversations>("conversations"),
        defaulted<&Settings::session_history>("session_history"),
        defaulted<&Settings::tasks>("tasks"),
    };
    static const RecordDesc desc{"struct Settings", fields, true};
    return desc;
}

// Relaxes one rule for the settings file: a link rule stored as an array may stop after its
// trigger. There [link, text, trigger] reads with no attempt limit, while a reader without these
// options needs a fourth element, if only null. The list holds the address of LinkRule's own
// description, so it applies to that record and no other.
const json::ReadOptions& settings_reading() {
    static const RecordDesc* const short_rules[] = {&json_record(static_cast<LinkRule*>(nullptr))};
    static const json::ReadOptions options{.short_arrays_omit_optionals = short_rules};
    return options;
}

// Reads with the relaxed rule above. The version number is passed on as found, without being
// compared here.
Result<Settings> read_settings(std::string_view bytes) { return json::read_record_from_bytes<Settings>(bytes, settings_reading()); }

// Writes the indented form. Revisions are hashed from the compact form instead, so the layout of
// this text has no effect on them.
std::string write_settings_text(const Settings& settings) {
    return json::write_to_text(settings, json::TextForm::Pretty);
}

std::string write_remote_workspace_binding(const RemoteWorkspaceBinding& binding) {
    return json::write_to_text(binding, json::TextForm::Pretty);
}

namespace {
// Shared body of the compact_text overloads below, which open it to four record types.
template <class T>
std::string compact_record_text(const T& r) {
    auto text = json::try_write_to_text(r, json::TextForm::Compact);
    // These records always serialise; a failure is a broken program invariant.
    if (!text) std::abort();
    // `*text` names a value inside the result, so without the move the string would be copied.
    return std::move(*text);
}
}  // namespace

std::string compact_text(const Workspace& r) { return compact_record_text(r); }
std::string compact_text(const LaunchProfile& r) { return compact_record_text(r); }
std::string compact_text(const ConversationProfile& r) { return compact_record_text(r); }
std::string compact_text(const ProviderSessionRecord& r) { return compact_record_text(r); }
// A revision here is the SHA-256 of the record's compact text in hexadecimal, not a counter like a
// remote binding's local_revision. Equal records give equal revisions, and a record changed back
// to its earlier content gets its earlier revision again.
std::string revision(const Workspace& r) { return base::sha256_hex(compact_text(r)); }
std::string revision(const LaunchProfile& r) { return base::sha256_hex(compact_text(r)); }
std::string revision(const ConversationProfile& r) { return base::sha256_hex(compact_text(r)); }
std::string revision(const ProviderSessionRecord& r) { return base::sha256_hex(compact_text(r)); }

// Lists the members from the lowest bit up, whatever order they were added in: bits 5 (binary 101)
// give the specialties of value 0 and 2. The bound of 8 is the number of specialties and has to
// grow with them, as do the array and the loop in SpecialtySetAccess.
std::vector<Specialty> SpecialtySet::items() const {
    std::vector<Specialty> out;
    for (unsigned i = 0; i < 8; ++i)
        if (bits() & (1u << i)) out.push_back(static_cast<Specialty>(i));
    return out;
}

// Reader access: each new element is staged; the previous staged one is kept.
struct SpecialtySetAccess {
    // One object per specialty for item() to point at, since the set itself holds bits and has no
    // elements with an address.
    static Specialty all[8];
    // Returns the slot that the reader fills with the next element. Reading "planner" then
    // "builder", the first call returns an empty slot for planner; the second moves planner into
    // bits_ and frees the slot for builder, which stays staged after the list ends. A specialty
    // listed twice sets the same bit and counts once.
    static void* emplace(void* p) {
        auto& s = *static_cast<SpecialtySet*>(p);
        // Must come before the slot is overwritten below: bits() takes in the staged element,
        // which would otherwise be lost.
        s.bits_ = s.bits();
        s.staged_ = true;
        s.staging_ = Specialty::Orchestrator;
        return &s.staging_;
    }
    // Assigning a fresh set clears the staged element along with the bits.
    static void reset(void* p) { *static_cast<SpecialtySet*>(p) = SpecialtySet{}; }
    // Counts bits() and not bits_, because the last element read is still staged and missing from
    // bits_.
    static std::size_t size(const void* p) {
        return static_cast<std::size_t>(std::popcount(static_cast<const SpecialtySet*>(p)->bits()));
    }
    // The i-th member in declared order.
    static const void* item(const void* p, std::size_t i) {
        auto bits = static_cast<const SpecialtySet*>(p)->bits();
        // `i` goes down on set bits alone, as a clear bit ends the condition before the decrement.
        // With bits 6 (binary 110) and i = 1, bit 0 is passed over, bit 1 lowers i to 0, and bit 2
        // matches and returns &all[2], the builder.
        for (unsigned k = 0; k < 8; ++k)
            if ((bits & (1u << k)) && i-- == 0) return &all[k];
        // Reached when i is not below size().
        return nullptr;
    }
    // A bit set has nothing to allocate, so the list operation does nothing.
    static void reserve(void*, std::size_t) {}
};
// Entry k must be the specialty whose bit is k, since item() picks the entry by bit number. With
// two entries swapped, a set would be written with the wrong words.
Specialty SpecialtySetAccess::all[8] = {Specialty::Orchestrator, Specialty::Planner,  Specialty::Builder,
                                        Specialty::Writer,       Specialty::Reviewer, Specialty::Explorer,
                                        Specialty::Watcher,      Specialty::Advisor};

}  // namespace vantoril::storage

namespace vantoril::json {
// Makes the set look like a list to the JSON library. Its elements use the operations of
// Specialty, so they are written as words such as "planner", and reading goes through emplace one
// element at a time.
template <>
const TypeOps& ops_of<storage::SpecialtySet>() {
    // Built by the lambda on the first call and shared afterwards, so the returned reference stays
    // valid.
    static const TypeOps ops = [] {
        TypeOps o{TypeKind::List};
        o.inner = &ops_of<storage::Specialty>();
        o.emplace = &storage::SpecialtySetAccess::emplace;
        o.reset = &storage::SpecialtySetAccess::reset;
        o.size = &storage::SpecialtySetAccess::size;
        o.item = &storage::SpecialtySetAccess::item;
        o.reserve = &storage::SpecialtySetAccess::reserve;
        return o;
    }();
    return ops;
}
}  // namespace vantoril::json
