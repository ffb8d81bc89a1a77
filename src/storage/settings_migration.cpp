/*
 * Repairs the identities of loaded settings in place, then validates the result. One
 * IdentityClaims object gives workspaces, rooms, conversations and launch profiles their numbers
 * from a single range, and shares the changed flag with the migration. The order matters:
 * conversations copy workspace and room ids, and tasks look up agent ids, so each must be final
 * before the next step reads it. A failure can leave earlier edits in the settings.
 */
#include "storage/settings_migration.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "storage/settings_validation.h"

namespace vantoril::storage {
namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// Stops at the largest value instead of wrapping to 0, which means "no identity" here.
std::uint64_t plus_one_saturating(std::uint64_t v) { return v == kMaxId ? kMaxId : v + 1; }

class IdentityClaims {
public:
    IdentityClaims(std::uint64_t start, bool& changed) : next_(start), changed_(changed) {}

    // Does not look at the claimed set; it relies on the counter having started past the ids
    // already in use.
    std::uint64_t fresh() {
        std::uint64_t id = next_ == 0 ? 1 : next_;
        changed_ = true;
        claimed_.insert(id);
        next_ = plus_one_saturating(id);
        return id;
    }

    // The first holder keeps its id and a later duplicate gets a new one: with ids 5 and 5 and the
    // counter at 9, the second becomes 9 and the counter 10.
    void claim(std::uint64_t& id) {
        if (id == 0 || claimed_.contains(id)) id = fresh();
        else claimed_.insert(id);
    }
    template <class Tag>
    void claim(Id<Tag>& id) {
        std::uint64_t raw = id.value();
        claim(raw);
        id = Id<Tag>{raw};
    }

    std::uint64_t next() const { return next_; }

private:
    std::uint64_t next_;
    bool& changed_;
    std::set<std::uint64_t> claimed_;
};

// Account ids raise the counter but are not claimed later. With a stored counter of 3 and an
// account id of 7, the result is 8.
std::uint64_t starting_counter(const Settings& s) {
    std::uint64_t a = s.next_identity == 0 ? 1 : s.next_identity;
    auto raise = [&a](std::uint64_t id) { a = std::max(a, plus_one_saturating(id)); };
    for (const auto& acc : s.accounts) raise(acc.id);
    for (const auto& w : s.workspaces) {
        if (w.id != kNoWorkspace) raise(w.id.value());
        for (auto g : w.group_ids)
            if (g != kNoGroup) raise(g.value());
    }
    for (const auto& c : s.conversations)
        if (c.agent_id != 0) raise(c.agent_id);
    for (const auto& p : s.profiles) raise(p.id);
    return a;
}

Result<void> migrate_bindings(Settings& s, bool& changed) {
    const char* invalid = "remote binding metadata is invalid";
    if (s.remote_workspace_bindings.size() > 128) return fail(invalid);
    for (const auto& [key, binding] : s.remote_workspace_bindings) {
        bool known = std::any_of(s.workspaces.begin(), s.workspaces.end(), [&id = key](const Workspace& w) { return w.id == id; });
        if (!known || key != binding.local_workspace_id) return fail(invalid);
    }
    // Bindings already in conflict are left out, so a second run does not raise their revisions
    // again.
    std::map<std::string, std::vector<WorkspaceId>> groups;
    for (const auto& [key, binding] : s.remote_workspace_bindings)
        if (binding.state != RemoteBindingState::Conflict && binding.remote_workspace_id)
            groups[*binding.remote_workspace_id].push_back(key);
    std::vector<WorkspaceId> duplicates;
    for (const auto& [remote, keys] : groups)
        if (keys.size() >= 2) duplicates.insert(duplicates.end(), keys.begin(), keys.end());
    // All revisions are obtained before the first binding is edited, so a failure here leaves the
    // bindings as they were.
    const std::vector<std::uint64_t> revisions = VANTORIL_TRY(next_binding_revisions(duplicates, s.remote_workspace_bindings));
    for (std::size_t i = 0; i < duplicates.size(); ++i) {
        auto& binding = s.remote_workspace_bindings.at(duplicates[i]);
        binding.local_revision = revisions[i];
        binding.state = RemoteBindingState::Conflict;
        binding.issue = RemoteBindingIssue::DuplicateRemoteWorkspace;
        changed = true;
    }
    return {};
}

}  // namespace

Result<bool> migrate_settings_identities(Settings& s) {
    bool changed = false;
    IdentityClaims ids(starting_counter(s), changed);

    for (auto& w : s.workspaces) {
        if (w.seats.empty()) {
            w.seats.assign(w.groups.size(), 4);
            // An odd room count gives the last room 6 seats: three rooms get 4, 4 and 6.
            if (w.groups.size() % 2 == 1) w.seats.back() = 6;
        }
        ids.claim(w.id);
        // With differing counts the ids cannot be matched to rooms by position, so the whole list
        // is rebuilt.
        if (w.group_ids.size() != w.groups.size()) {
            w.group_ids.clear();
            changed = true;
        }
        while (w.group_ids.size() < w.groups.size()) w.group_ids.push_back(GroupId{ids.fresh()});
        for (auto& g : w.group_ids) ids.claim(g);
    }

    for (auto& c : s.conversations) {
        if (c.workspace >= s.workspaces.size()) return fail("Legacy conversation references a missing workspace");
        const auto& w = s.workspaces[c.workspace];
        if (c.group >= w.group_ids.size()) return fail("Legacy conversation references a missing group");
        // The stored positions decide; ids that disagree with them are overwritten.
        if (c.workspace_id != w.id.value()) {
            c.workspace_id = w.id.value();
            changed = true;
        }
        if (c.group_id != w.group_ids[c.group].value()) {
            c.group_id = w.group_ids[c.group].value();
            changed = true;
        }
        ids.claim(c.agent_id);
    }

    for (auto& p : s.profiles) ids.claim(p.id);

    for (auto& t : s.tasks) {
        if (t.assignee_id || !t.assignee) continue;
        std::vector<std::uint64_t> found;
        for (const auto& c : s.conversations)
            if (c.workspace == t.workspace && c.name == *t.assignee) found.push_back(c.agent_id);
        // A name that matches no conversation of the task's workspace, or several, stays
        // unresolved rather than being guessed.
        if (found.size() == 1) {
            t.assignee_id = found.front();
            changed = true;
        }
    }

    VANTORIL_TRY(migrate_bindings(s, changed));

    // Must come before validation, which wants the counter above the committed ids.
    if (ids.next() != s.next_identity) {
        s.next_identity = ids.next();
        changed = true;
    }
    VANTORIL_TRY(validate_settings(s));
    return changed;
}

}  // namespace vantoril::storage
