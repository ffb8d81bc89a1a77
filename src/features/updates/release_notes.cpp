/*
 * Holds the release notes in tables compiled into the program and decides from the stored seen
 * version which of them to list. The lists it returns are pointers into the static catalogue, so
 * they stay valid for the whole run and nobody frees them. The start-up check and the list share
 * one newer-than filter and therefore agree on what is unseen. Acknowledging writes the current
 * version into the settings, which turns the start-up check off until the version rises.
 */
#include "features/updates/release_notes.h"

#include <array>

#include <fmt/format.h>

#include "base/text.h"
#include "providers/semver.h"

namespace vantoril::window {
namespace {

constexpr std::string_view kNotes014[] = {
    "Voice dictation runs on your graphics card on Windows: speech is recognised on the GPU when one is available, "
    "so long dictations keep up with you.",
    "A more accurate speech model: dictation can use the large-v3-turbo model for better recognition at a similar "
    "speed.",
    "Background agents and tasks show only while they run, so the team list stays short once their work is done.",
    "Remote access stays signed in: a workspace opened from another computer no longer asks you to sign in again "
    "after a while.",
    "A message sent while an agent is working clears from the input box and waits its turn in the conversation.",
    "Claude Code agents in a WSL folder no longer leave hundreds of git processes running.",
    "Claude Code terminals keep their own history: each terminal continues its own conversation.",
    "Claude Code is a structured agent: its replies, tool calls and approvals appear in the conversation view.",
    "Claude Code login profiles: each agent can start on one of your saved Claude Code logins.",
    "Claude Code effort is a dropdown next to the model.",
    "Claude Code agents show their real context window and how much of the plan's usage is left.",
    "Claude Code agents show every plan window Claude Code reports, not only the first one.",
    "Claude Code plugins load as in a terminal.",
    "Claude Code replies are shown once, without repeating the streamed text.",
    "Switching a Claude Code agent to another account keeps its history.",
    "Claude Code agents reopen with their chat history after an app restart.",
    "Claude Code account cards show the sign-in state of each login.",
    "Workspace plugins: a workspace can run its own tools and tabs.",
    "Custom tabs from a prompt: ask an agent for a tab and it builds one for the workspace.",
    "Tabs can be anything now: tables, forms, charts, pages, terminals and files.",
    "Agents can drive page tabs: they read and press what a page tab shows.",
    "Plugins and terminals see the workspace: the workspace tool tells them about its rooms and agents.",
    "Plugin tabs can look like something: they carry their own styles.",
    "A Mail tab: read and answer mail without leaving the workspace.",
    "The Mail tab reads like a mail client, with a message list beside the open message.",
    "Plugin tabs lay out better on narrow and wide windows.",
    "The mail plugin keeps one connection open instead of reconnecting for every view.",
    "One process per plugin: a plugin's tab and its tools share one running process.",
    "Plugin tabs no longer get stuck on their spinner when a plugin answers late.",
    "Plugin tabs keep what you type while they refresh.",
    "Saved terminals can start with the app.",
    "Terminal agents get Quarryden tools too, through the tool bridge.",
    "Agents build plugins on the fly and register them without a restart.",
    "Plugin tabs appear in the workspace's tab strip beside the built-in views.",
    "Manager agents can launch Claude Code workers.",
    "Remote and browser agent creation now recognises every provider by its real display name.",
    "This What's new window: shown once after each update, and any time from the sidebar.",
};

constexpr std::string_view kNotes013[] = {
    "Inspector control layout and notification improvements.",
    "Dashboard connection fixes.",
    "Recovery for large Codex session resumes.",
};

// Nothing sorts this table: the lists keep its order, and front() serves as this version's entry.
// A new release therefore goes first, and kCurrentReleaseVersion is raised with it.
constexpr std::array kCatalogue{
    Release{"0.1.4", "2026-10-16", kNotes014},
    Release{"0.1.3", "2026-09-29", kNotes013},
};
// Stops the build when only one of the two was changed. If the front entry were newer than the
// constant, acknowledging would store a version below it and the notes would come up as unseen
// again.
static_assert(kCatalogue.front().version == kCurrentReleaseVersion, "the newest release is this version");

// White space around a stored version does not make it unreadable: " 0.1.3 " parses as 0.1.3.
Result<providers::SemanticVersion> parse_trimmed(std::string_view text) {
    return providers::parse_semantic_version(base::trim_unicode_white_space(text));
}

}  // namespace

// With 0.1.3 seen the result holds 0.1.4 alone; with 0.1.4 seen it is empty; with unreadable text
// such as "abc" it holds both entries.
std::vector<const Release*> release_notes_newer_than(std::string_view seen) {
    const auto seen_version = parse_trimmed(seen);
    std::vector<const Release*> out;
    for (const Release& release : kCatalogue) {
        // Checked before the release's own version is parsed, so with no usable seen version even
        // an entry with an unreadable version is listed.
        if (!seen_version) {
            out.push_back(&release);
            continue;
        }
        const auto version = parse_trimmed(release.version);
        if (!version) continue;
        // Semantic version precedence ignores build metadata: 0.1.4+2 and 0.1.4+1 compare equal
        // here, and without the tie-break the later build would not count as newer.
        auto order = providers::compare_precedence(*version, *seen_version);
        // Equal precedence: the build parts decide.
        if (order == std::strong_ordering::equal) order = version->build <=> seen_version->build;
        if (order == std::strong_ordering::greater) out.push_back(&release);
    }
    return out;
}

bool release_notes_due(std::string_view seen) {
    // The second test covers a stored version ahead of this program, as after a downgrade: 0.2.0
    // differs from 0.1.4, yet nothing in the catalogue is newer, so the window is not due.
    return base::trim_unicode_white_space(seen) != kCurrentReleaseVersion && !release_notes_newer_than(seen).empty();
}

// The result is never empty, because the short list falls back to the front entry and the full one
// copies the whole catalogue.
std::vector<const Release*> release_notes_shown(const WindowState& window, std::string_view seen) {
    if (!window.release_notes_show_all) {
        std::vector<const Release*> newer = release_notes_newer_than(seen);
        // Reopened once they were seen: this version's notes again.
        if (newer.empty()) newer.push_back(&kCatalogue.front());
        return newer;
    }
    std::vector<const Release*> all;
    for (const Release& release : kCatalogue) all.push_back(&release);
    return all;
}

std::string release_notes_title(std::span<const Release* const> shown, bool show_all) {
    // The size test comes first and also guards front(), so an empty list gets the plain title.
    if (shown.size() == 1 && !show_all) return fmt::format("What's new in Polvane {}", shown.front()->version);
    return "What's new in Polvane";
}

void acknowledge_release_notes(WindowState& window, storage::Settings& settings, const SaveSettings& save,
                               std::string& status) {
    // Both flags are reset before the early return, so the window closes even when this version
    // was already seen, and the next opening starts with the short list.
    window.release_notes_open = false;
    window.release_notes_show_all = false;
    if (settings.release_notes_seen == kCurrentReleaseVersion) return;
    // The new value goes in before saving because the save takes the whole settings object; the
    // old one is kept for a rollback.
    std::string before = std::exchange(settings.release_notes_seen, std::string(kCurrentReleaseVersion));
    if (!save) return;  // kept in memory while the store is not writable
    if (auto saved = save(settings); !saved) {
        // Puts the old version back so that memory does not claim something the store lacks; the
        // notes then count as unseen again.
        settings.release_notes_seen = std::move(before);
        status = fmt::format("Could not save workspace: {}", saved.error());
    }
}

}  // namespace vantoril::window
