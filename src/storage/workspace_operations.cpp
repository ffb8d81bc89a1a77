/*
 * Edits workspaces and rooms in the settings held in memory, records provider sessions and
 * collects the plugin servers to hand out. Profiles, conversations and tasks name their workspace
 * by position, and the first two name their room the same way, so a removal drops the entries of
 * what went and moves later positions down by one. Calls that change a workspace check their
 * arguments, copy the settings, edit in place and finish in commit_or_restore. A position held by
 * a caller can be stale after a removal, while an identity still finds its room or workspace.
 */
#include "storage/workspace_operations.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/text.h"
#include "storage/plugin_consent.h"
#include "storage/settings_validation.h"

namespace vantoril::storage {
namespace {

constexpr std::uint64_t kLastIdentity = std::numeric_limits<std::uint64_t>::max();

// Validates the changed settings; on failure puts the copy back.
Result<void> commit_or_restore(Settings& settings, Settings& copy) {
    // The copy is moved from on failure, so a caller can only return after this, not use its copy
    // again.
    auto valid = validate_settings(settings);
    if (!valid) settings = std::move(copy);
    return valid;
}

template <class T, class Pred>
void erase_if(std::vector<T>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

}  // namespace

std::optional<std::size_t> workspace_position(const Settings& settings, WorkspaceId workspace) {
    for (std::size_t i = 0; i < settings.workspaces.size(); ++i)
        if (settings.workspaces[i].id == workspace) return i;
    return std::nullopt;
}

std::optional<std::size_t> room_position(const Workspace& workspace, GroupId room) {
    for (std::size_t i = 0; i < workspace.group_ids.size(); ++i)
        if (workspace.group_ids[i] == room) return i;
    return std::nullopt;
}

// A counter of 0 hands out 1 and stores 2; a counter of 7 hands out 7 and stores 8. At the maximum
// it stays put and hands out the maximum again, so it never comes round to 0, which means no
// identity.
std::uint64_t take_next_identity(Settings& settings) {
    std::uint64_t r = settings.next_identity == 0 ? 1 : settings.next_identity;
    settings.next_identity = r == kLastIdentity ? kLastIdentity : r + 1;
    return r;
}

Result<std::size_t> add_workspace_room(Settings& settings, std::size_t workspace, std::string_view name) {
    std::string_view trimmed = base::trim_unicode_white_space(name);
    // The limit counts bytes after trimming, not characters: 34 characters of three bytes each
    // make 102 and are refused.
    if (trimmed.empty() || trimmed.size() > 100) return fail("Enter a room name up to 100 bytes");
    if (workspace >= settings.workspaces.size()) return fail("Workspace does not exist");
    const auto& w = settings.workspaces[workspace];
    if (w.groups.size() >= 64) return fail("Each workspace supports up to 64 rooms");
    for (const auto& existing : w.groups)
        if (base::equal_ignoring_ascii_case(existing, trimmed)) return fail("A room with that name already exists");
    Settings copy = settings;
    // Taken after the copy, so a room that validation refuses gives its identity back with
    // everything else.
    std::uint64_t id = take_next_identity(settings);
    auto& target = settings.workspaces[workspace];
    // Names, identities and desk counts are separate lists matched by position, so a new room
    // appends to all three.
    target.groups.emplace_back(trimmed);
    target.group_ids.push_back(GroupId{id});
    target.seats.push_back(4);
    std::size_t position = target.groups.size() - 1;
    VANTORIL_TRY(commit_or_restore(settings, copy));
    return position;
}

Result<void> remove_workspace_room(Settings& settings, std::size_t workspace, GroupId room) {
    if (workspace >= settings.workspaces.size()) return fail("Workspace does not exist");
    const auto& w = settings.workspaces[workspace];
    if (w.groups.size() <= 1) return fail("Keep at least one room in each workspace");
    auto found = room_position(w, room);
    if (!found) return fail("Room no longer exists");
    const std::size_t p = *found;
    Settings copy = settings;
    auto& target = settings.workspaces[workspace];
    // A list can be shorter than the room names, and then it has no entry at p to erase.
    auto erase_at = [p](auto& list) {
        if (p < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(p));
    };
    erase_at(target.groups);
    erase_at(target.group_ids);
    erase_at(target.seats);
    // Frames are keyed by room position, and a map key cannot be changed in place, so the map is
    // rebuilt. With p = 1, the keys 0, 1 and 3 become 0 and 2.
    std::map<std::uint64_t, RoomFrame> frames;
    for (const auto& [key, frame] : target.room_frames) {
        if (key == p) continue;
        frames[key > p ? key - 1 : key] = frame;
    }
    target.room_frames = std::move(frames);
    // Entries of the removed room go before the later ones move down. The other way round, with p
    // = 1, an entry of room 2 would become 1 and be erased as well.
    erase_if(settings.profiles, [&](const LaunchProfile& lp) { return lp.workspace == workspace && lp.group == p; });
    erase_if(settings.conversations,
             [&](const ConversationProfile& c) { return c.workspace == workspace && c.group == p; });
    for (auto& lp : settings.profiles)
        if (lp.workspace == workspace && lp.group > p) --lp.group;
    for (auto& c : settings.conversations) {
        if (c.workspace == workspace && c.group > p) {
            --c.group;
            // group_ids has already lost the removed room, so the lowered position finds the
            // identity of the room the conversation was in.
            if (c.group < target.group_ids.size()) c.group_id = target.group_ids[c.group].value();
        }
    }
    return commit_or_restore(settings, copy);
}

Result<std::size_t> set_room_desk_count(Settings& settings, std::size_t workspace, GroupId room, std::uint64_t desks,
                                        std::uint64_t minimum) {
    if (desks == 0 || desks > 128) return fail("Each room keeps 1\u2013128 desks");
    if (desks < minimum)
        return fail("This room needs at least " + std::to_string(minimum) + " desks for occupied or reserved agents");
    if (workspace >= settings.workspaces.size()) return fail("Workspace does not exist");
    auto found = room_position(settings.workspaces[workspace], room);
    if (!found) return fail("Room no longer exists");
    Settings copy = settings;
    auto& seats = settings.workspaces[workspace].seats;
    // A room without a desk count gets one here. With one entry and a room at position 2, the list
    // grows to three, the skipped position 1 reads 0, and validation decides whether that stands.
    if (*found >= seats.size()) seats.resize(*found + 1, 0);
    seats[*found] = desks;
    VANTORIL_TRY(commit_or_restore(settings, copy));
    return *found;
}

Result<bool> ensure_room_desk_count(Settings& settings, std::size_t workspace, std::size_t room, std::uint64_t desks) {
    if (workspace >= settings.workspaces.size()) return fail("Workspace does not exist");
    const auto& w = settings.workspaces[workspace];
    // Counts are only raised: a room with 4 desks asked for 3 returns false and changes nothing,
    // asked for 6 it gets 6 and returns true.
    if (room < w.seats.size() && w.seats[room] >= desks) return false;
    if (room >= w.seats.size() || room >= w.group_ids.size()) return fail("Room does not exist");
    // desks is passed as its own minimum, so only the range of 1 to 128 can still refuse it before
    // validation.
    VANTORIL_TRY(set_room_desk_count(settings, workspace, w.group_ids[room], desks, desks));
    return true;
}

Result<void> remove_workspace(Settings& settings, std::size_t workspace) {
    if (settings.workspaces.size() <= 1) return fail("Keep at least one workspace");
    if (workspace >= settings.workspaces.size()) return fail("Workspace does not exist");
    Settings copy = settings;
    // Read before the erase, because afterwards this position holds the next workspace or none.
    // The remote bindings are keyed by identity, so those of other workspaces need no shift.
    WorkspaceId removed_id = settings.workspaces[workspace].id;
    settings.workspaces.erase(settings.workspaces.begin() + static_cast<std::ptrdiff_t>(workspace));
    settings.remote_workspace_bindings.erase(removed_id);
    // As with rooms, entries of the removed workspace go first and later ones then move down:
    // after removing position 1, a task of workspace 2 belongs to 1.
    erase_if(settings.profiles, [&](const LaunchProfile& p) { return p.workspace == workspace; });
    erase_if(settings.conversations, [&](const ConversationProfile& c) { return c.workspace == workspace; });
    erase_if(settings.tasks, [&](const Task& t) { return t.workspace == workspace; });
    for (auto& p : settings.profiles)
        if (p.workspace > workspace) --p.workspace;
    for (auto& c : settings.conversations)
        if (c.workspace > workspace) --c.workspace;
    for (auto& t : settings.tasks)
        if (t.workspace > workspace) --t.workspace;
    return commit_or_restore(settings, copy);
}

// Provider, account and session id together identify a record. A changed record is replaced where
// it stands and does not move to the end, so the entry dropped beyond 64 is the one first added,
// not the one least recently updated.
bool record_provider_session(Settings& settings, const ProviderSessionRecord& record) {
    auto& list = settings.session_history;
    for (auto& existing : list) {
        if (existing.provider == record.provider && existing.account_id == record.account_id &&
            existing.session_id == record.session_id) {
            if (existing == record) return false;
            existing = record;
            return true;
        }
    }
    list.push_back(record);
    if (list.size() > 64) list.erase(list.begin());
    return true;
}

std::vector<PluginServer> workspace_plugin_servers(const Workspace& workspace) {
    std::vector<PluginServer> servers;
    for (const auto& p : workspace.plugins)
        if (p.private_ && plugin_command_may_start(p)) servers.push_back(p.server);
    return servers;
}

}  // namespace vantoril::storage
