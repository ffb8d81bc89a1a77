/*
 * Checks a whole settings document and reports the first broken rule. validate_settings runs the
 * helpers in a fixed order, so a document with several faults gives the sentence of the earliest
 * check. One set of committed ids passes through the room and conversation checks, which makes
 * workspace, room and agent ids unique among each other and lets the last step compare the largest
 * with the counter. Text limits count bytes, not characters. The helpers differ in sense: those
 * named valid return success, the find_invalid ones return true for a fault.
 */
#include "storage/settings_validation.h"

#include <cmath>
#include <set>

#include "base/text.h"

namespace vantoril::storage {
namespace {

// One pointer for the whole process; installing another check replaces it for later validations.
WorkspacePluginEntryCheck plugin_entry_check = nullptr;

// The limits are inclusive: 64 entries pass, 65 fail.
bool recent_sessions_valid(const Settings& s) {
    if (s.session_history.size() > 64) return false;
    for (const auto& r : s.session_history) {
        if (base::is_blank(r.session_id) || r.session_id.size() > 4096) return false;
        if (r.label.size() > 200 || r.model.size() > 512 || r.reasoning_effort.size() > 128) return false;
        if (r.rollout_path && r.rollout_path->size() > 8192) return false;
    }
    return true;
}

bool accounts_valid(const Settings& s) {
    if (s.accounts.size() > 32) return false;
    // Account ids have their own set, so an account may carry the same number as a workspace or an
    // agent.
    std::set<std::uint64_t> seen;
    for (const auto& a : s.accounts) {
        if (a.id == 0 || !seen.insert(a.id).second) return false;
        if (base::is_blank(a.name) || a.name.size() > 320) return false;
    }
    return true;
}

bool recovery_data_valid(const Settings& s) {
    for (const auto& c : s.conversations) {
        const auto& rt = c.runtime;
        if (rt.model.size() > 512) return false;
        if (rt.switch_.handoff.size() > 32768) return false;
        if (rt.switch_.eligible.size() > 32 || rt.switch_.attempted.size() > 32) return false;
    }
    return true;
}

// The finite test turns away NaN and the infinities; 100000 itself passes, with either sign.
bool frame_number_valid(float v) { return std::isfinite(v) && std::fabs(v) <= 100000.0f; }

Result<void> workspace_furniture_valid(const Workspace& w) {
    // Frames are keyed by room position, so removing a room must also drop or move its frame, or
    // the settings no longer save.
    for (const auto& [position, frame] : w.room_frames) {
        bool ok = position < w.groups.size();
        for (float v : frame) ok = ok && frame_number_valid(v);
        // The third value must be at least 300 and the fourth at least 250; 299.5 in third place
        // fails.
        ok = ok && frame[2] >= 300.0f && frame[3] >= 250.0f;
        if (!ok) return fail("Invalid room placement");
    }
    if (w.plugins.size() > 32) return fail("Each workspace supports up to 32 plugins");
    std::set<std::uint64_t> ids;
    std::set<std::string> names;
    for (const auto& p : w.plugins) {
        if (plugin_entry_check) {
            auto checked = plugin_entry_check(p);
            if (!checked) return fail("Invalid plugin: " + checked.error());
        }
        // Both sets start anew for each workspace, so two workspaces may have plugins with the
        // same id or name. The names are compared exactly.
        if (p.id == 0 || !ids.insert(p.id).second || !names.insert(p.server.name).second)
            return fail("Plugin ids and names must be unique within a workspace");
    }
    return {};
}

bool global_limits_valid(const Settings& s) {
    return s.version == 1 && s.next_identity != 0 && !s.workspaces.empty() && s.workspaces.size() <= 128 &&
           s.profiles.size() <= 64;
}

const Workspace* workspace_by_id(const Settings& s, WorkspaceId id) {
    for (const auto& w : s.workspaces)
        if (w.id == id) return &w;
    return nullptr;
}

Result<void> bindings_valid(const Settings& s) {
    if (s.remote_workspace_bindings.size() > 128) return fail("Remote workspace binding limit exceeded");
    std::set<std::string> shared_remote_ids;
    for (const auto& [key, binding] : s.remote_workspace_bindings) {
        if (!workspace_by_id(s, key)) return fail("Remote binding references a missing local workspace");
        VANTORIL_TRY(check_remote_binding_metadata(key, binding));
        // Bindings in conflict may share a remote id. That lets the migration keep both
        // duplicates, marked as conflicts, and still pass; two published ones with the same id
        // fail.
        bool shared = binding.state == RemoteBindingState::Published || binding.state == RemoteBindingState::Unpublished;
        if (shared && binding.remote_workspace_id && !shared_remote_ids.insert(*binding.remote_workspace_id).second)
            return fail("Remote workspace binding is duplicated");
    }
    return {};
}

// Adds the workspace and room ids to the set as it goes, so a room cannot reuse the number of its
// own workspace or of an earlier one. Names, ids and seats are parallel lists and must have equal
// lengths.
bool workspace_rooms_valid(const Workspace& w, std::set<std::uint64_t>& committed) {
    if (w.id == kNoWorkspace || !committed.insert(w.id.value()).second) return false;
    if (base::is_blank(w.name)) return false;
    if (w.groups.empty() || w.groups.size() > 64) return false;
    for (const auto& name : w.groups)
        if (base::is_blank(name)) return false;
    if (w.group_ids.size() != w.groups.size()) return false;
    for (auto id : w.group_ids)
        if (id == kNoGroup || !committed.insert(id.value()).second) return false;
    if (w.seats.size() != w.groups.size()) return false;
    for (auto n : w.seats)
        if (n < 1 || n > 128) return false;
    return true;
}

bool launch_profiles_valid(const Settings& s) {
    for (const auto& p : s.profiles) {
        if (base::is_blank(p.name) || base::is_blank(p.executable) || p.args.size() > 256) return false;
        // Must precede the next line, which uses the position as an index.
        if (p.workspace >= s.workspaces.size()) return false;
        if (p.group >= s.workspaces[p.workspace].groups.size()) return false;
    }
    return true;
}

}  // namespace

void set_workspace_plugin_entry_check(WorkspacePluginEntryCheck check) { plugin_entry_check = check; }

// The comparison is exact, so "Work" and "work" are different names.
bool workspace_name_taken(std::span<const Workspace> earlier, std::string_view name) {
    for (const auto& w : earlier)
        if (w.name == name) return true;
    return false;
}

// The set must already hold the workspace and room ids, or an agent sharing a number with one of
// them goes unnoticed. After a fault it keeps the ids added so far.
bool find_invalid_conversation(const Settings& s, std::set<std::uint64_t>& committed) {
    if (s.conversations.size() > 64) return true;
    for (const auto& c : s.conversations) {
        if (base::is_blank(c.name) || c.thread_id.size() > 200) return true;
        if (c.agent_id == 0 || !committed.insert(c.agent_id).second) return true;
        if (c.workspace >= s.workspaces.size()) return true;
        const auto& w = s.workspaces[c.workspace];
        // Both lists are checked because the function can be called on its own, without the room
        // check that makes their lengths equal.
        if (c.group >= w.groups.size() || c.group >= w.group_ids.size()) return true;
        // Position and id describe the same place twice; code that moves a conversation or
        // reorders rooms must update both.
        if (c.workspace_id != w.id.value() || c.group_id != w.group_ids[c.group].value()) return true;
    }
    return false;
}

bool find_invalid_task(const Settings& s) {
    if (s.tasks.size() > 500) return true;
    for (const auto& t : s.tasks) {
        if (t.workspace >= s.workspaces.size()) return true;
        if (base::is_blank(t.title) || t.title.size() > 200 || t.description.size() > 16384) return true;
        // An assignee given only by name passes unchecked. An assigned id must belong to a saved
        // conversation, so removing a conversation means clearing its tasks' assignee ids first.
        if (t.assignee_id) {
            bool found = false;
            for (const auto& c : s.conversations) found = found || c.agent_id == *t.assignee_id;
            if (!found) return true;
        }
    }
    return false;
}

Result<void> validate_settings(const Settings& s) {
    if (!recent_sessions_valid(s)) return fail("Invalid recent provider-session references");
    if (!accounts_valid(s)) return fail("Invalid provider account metadata");
    if (!recovery_data_valid(s)) return fail("Invalid conversation recovery metadata");
    for (const auto& w : s.workspaces) VANTORIL_TRY(workspace_furniture_valid(w));
    if (!global_limits_valid(s))
        return fail("Unsupported settings version, identity counter, or workspace/profile limit exceeded");
    VANTORIL_TRY(bindings_valid(s));
    std::set<std::uint64_t> committed;
    for (size_t i = 0; i < s.workspaces.size(); ++i) {
        const auto& w = s.workspaces[i];
        if (!workspace_rooms_valid(w, committed))
            return fail("Workspace rooms require names and 1\u2013128 seats (64 rooms maximum)");
        // Looking only at earlier workspaces compares each pair once and keeps a workspace from
        // matching itself.
        if (workspace_name_taken(std::span(s.workspaces).first(i), w.name)) return fail("Workspace names must be unique");
    }
    if (!launch_profiles_valid(s)) return fail("Invalid saved agent configuration");
    if (find_invalid_conversation(s, committed)) return fail("Invalid saved conversations");
    if (find_invalid_task(s)) return fail("Invalid task board or task limit exceeded");
    // The set is sorted, so its last element is the largest id. With 9 as the largest, a counter
    // of 10 passes and 9 fails; the largest 64-bit value can therefore never be a committed id.
    if (!committed.empty() && *committed.rbegin() >= s.next_identity)
        return fail("Identity counter must be greater than every committed ID");
    return {};
}

}  // namespace vantoril::storage
