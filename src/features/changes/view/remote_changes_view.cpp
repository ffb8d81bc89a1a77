#include "features/changes/view/remote_changes_view.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "features/changes/view/changes_panel.h"
#include "git/panel_model.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/repaint.h"

namespace vantoril::git::view {
namespace {

using document_sync::Document;

}  // namespace

Result<Listing> read_remote_git_listing(const json::Value& document) {
    Result<Listing> read = read_git_file_listing_from_value(document);
    if (!read.ok()) return fail("The host's git changes do not read: " + read.error());
    return read;
}

// The page's Conversation section and the sidebar draw the same switch and panel.
std::vector<window::RemotePart> RemoteChangesView::parts() const {
    return {window::RemotePart::ConversationHistory, window::RemotePart::SidebarHistory};
}

namespace {

bool history_part(window::RemotePart part) {
    return part == window::RemotePart::ConversationHistory || part == window::RemotePart::SidebarHistory;
}

}  // namespace

std::vector<Document> RemoteChangesView::shown() const {
    std::vector<Document> out{Document{Document::GitChanges{}}};
    for (const std::optional<std::string>& file : {selected_, sidebar_selected_})
        if (file && std::find(out.begin(), out.end(), Document{Document::GitDiff{*file}}) == out.end())
            out.push_back(Document{Document::GitDiff{*file}});
    return out;
}

bool RemoteChangesView::due(const Document& selector, window::RemoteClock::time_point now) const {
    const auto it = polled_.find(encode_document_selector_json(selector));
    return it == polled_.end() || now - it->second > kRemoteGitPoll;
}

std::vector<Document> RemoteChangesView::documents(window::RemotePart part,
                                                   const window::RemoteSessionView& session) const {
    if (!history_part(part) || !session.file_changes) return {};
    const auto now = window::RemoteClock::now();
    std::vector<Document> out;
    for (Document& d : shown())
        if (due(d, now)) out.push_back(std::move(d));
    return out;
}

void RemoteChangesView::draw(window::RemotePart part, window::RemoteSectionFrame& f) {
    if (!history_part(part)) return;
    // A new request round of the page carried the selectors that were due; one
    // the link refused keeps no time, so the next round asks for it again.
    if (f.session.page_refresh && f.session.page_refresh != seen_refresh_ && f.session.file_changes)
        for (const Document& d : shown()) {
            const std::string key = encode_document_selector_json(d);
            if (due(d, *f.session.page_refresh) && !f.session.page_refused.contains(key))
                polled_[key] = *f.session.page_refresh;
        }
    seen_refresh_ = f.session.page_refresh;
    const bool was = f.session.file_changes;
    // The sidebar's switch stands in by its rows' inset.
    const float inset = part == window::RemotePart::SidebarHistory ? 14.0f : 0.0f;
    draw_history_or_changes_toggle(f.frame, f.workspace_key, inset, f.session.file_changes);
    if (f.session.file_changes != was) f.refresh_now();
    if (!f.session.file_changes) return;

    // The panel of a local workspace over the host's documents: the listing,
    // and the chosen file's diff, which `documents` asks for from now on. The
    // sidebar's panel chooses its own file, whose diff opens beside the sidebar.
    const bool sidebar = part == window::RemotePart::SidebarHistory;
    std::optional<std::string>& selected = sidebar ? sidebar_selected_ : selected_;
    const std::string key = sidebar ? "sidebar:" + std::string(f.workspace_key) : std::string(f.workspace_key);
    const std::optional<std::string> before = selected;
    selected.reset();
    draw_git_changes_panel(f.frame, key, [&](const std::optional<std::string>& file) -> Listing {
        if (file) selected = *file;
        const Document shown = file ? Document{Document::GitDiff{*file}} : Document{Document::GitChanges{}};
        if (const json::Value* document = f.find(shown)) {
            // A document that does not read shows why, rather than loading for ever.
            Result<Listing> read = read_remote_git_listing(*document);
            return read.ok() ? std::move(read).value() : error_listing(read.error());
        }
        if (const std::string* refusal = f.snapshot.refusal(shown)) return error_listing(*refusal);
        f.frame.repaint().request_after(std::chrono::milliseconds(100));
        return placeholder_listing();
    });
    if (selected != before) f.refresh_now();
}

std::unique_ptr<window::RemoteSectionView> make_remote_changes_view() { return std::make_unique<RemoteChangesView>(); }

}  // namespace vantoril::git::view
