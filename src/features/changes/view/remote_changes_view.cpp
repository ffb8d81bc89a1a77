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

std::vector<window::RemotePart> RemoteChangesView::parts() const { return {window::RemotePart::ConversationHistory}; }

std::vector<Document> RemoteChangesView::shown() const {
    std::vector<Document> out{Document{Document::GitChanges{}}};
    if (selected_) out.push_back(Document{Document::GitDiff{*selected_}});
    return out;
}

bool RemoteChangesView::due(const Document& selector, window::RemoteClock::time_point now) const {
    const auto it = polled_.find(encode_document_selector_json(selector));
    return it == polled_.end() || now - it->second > kRemoteGitPoll;
}

std::vector<Document> RemoteChangesView::documents(window::RemotePart part,
                                                   const window::RemoteSessionView& session) const {
    if (part != window::RemotePart::ConversationHistory || !session.file_changes) return {};
    const auto now = window::RemoteClock::now();
    std::vector<Document> out;
    for (Document& d : shown())
        if (due(d, now)) out.push_back(std::move(d));
    return out;
}

void RemoteChangesView::draw(window::RemotePart part, window::RemoteSectionFrame& f) {
    if (part != window::RemotePart::ConversationHistory) return;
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
    draw_history_or_changes_toggle(f.frame, f.workspace_key, 0.0f, f.session.file_changes);
    if (f.session.file_changes != was) f.refresh_now();
    if (!f.session.file_changes) return;

    // The panel of a local workspace over the host's documents: the listing,
    // and the chosen file's diff, which `documents` asks for from now on.
    const std::optional<std::string> before = selected_;
    selected_.reset();
    draw_git_changes_panel(f.frame, f.workspace_key, [&](const std::optional<std::string>& file) -> Listing {
        if (file) selected_ = *file;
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
    if (selected_ != before) f.refresh_now();
}

std::unique_ptr<window::RemoteSectionView> make_remote_changes_view() { return std::make_unique<RemoteChangesView>(); }

}  // namespace vantoril::git::view
