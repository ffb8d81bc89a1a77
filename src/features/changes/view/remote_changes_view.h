#pragma once
// The History / File changes switch of a remote workspace, in its
// Conversation section and in the sidebar below the host's team, and, on File
// changes, the changes panel a local workspace has, over the host's changed
// files and the chosen file's diff.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/remote_sections.h"
#include "git/changes.h"
#include "json/value.h"

namespace vantoril::git::view {

// The host's GitChanges or GitDiff document as a listing, or why it does not
// read ("The host's git changes do not read: missing field `loading`").
Result<Listing> read_remote_git_listing(const json::Value& document);

// The host answers from a listing it refreshes every 5 seconds: each selector
// (the listing, a file's diff) is asked for again once more than that has passed.
inline constexpr std::chrono::seconds kRemoteGitPoll{5};

class RemoteChangesView final : public window::RemoteSectionView {
public:
    std::vector<window::RemotePart> parts() const override;
    std::vector<document_sync::Document> documents(window::RemotePart part,
                                                   const window::RemoteSessionView& session) const override;
    void draw(window::RemotePart part, window::RemoteSectionFrame& f) override;

    const std::optional<std::string>& selected() const { return selected_; }

private:
    std::vector<document_sync::Document> shown() const;
    bool due(const document_sync::Document& selector, window::RemoteClock::time_point now) const;

    std::optional<std::string> selected_;          // the file whose diff the Conversation section shows
    std::optional<std::string> sidebar_selected_;  // the file whose diff the sidebar shows
    // When each selector was last asked for, by its JSON text: the page's
    // request round after `documents` named it.
    std::map<std::string, window::RemoteClock::time_point> polled_;
    std::optional<window::RemoteClock::time_point> seen_refresh_;  // the page's last round seen
};

std::unique_ptr<window::RemoteSectionView> make_remote_changes_view();

}  // namespace vantoril::git::view
