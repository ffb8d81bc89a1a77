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

constexpr float kRemoteChangesMinHeight = 160.0f;
constexpr float kRemoteChangesMaxHeight = 320.0f;
constexpr float kRemoteFilesWidth = 320.0f;

void remote_changes_label(std::string_view text, ui::Color32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Waiting for a document: its refusal when the host refused it.
void remote_changes_waiting(ui::Frame& frame, const std::string* refusal) {
    if (refusal) return remote_changes_label(*refusal, ui::TEXT);
    frame.repaint().request_after(std::chrono::milliseconds(100));
    remote_changes_label(kLoadingChanges, ui::TEXT_MUTED);
}

}  // namespace

Result<Listing> read_remote_git_listing(const json::Value& document) {
    Result<Listing> read = read_git_file_listing_from_value(document);
    if (!read.ok()) return fail("The host's git changes do not read: " + read.error());
    return read;
}

std::vector<window::RemotePart> RemoteChangesView::parts() const { return {window::RemotePart::ConversationHistory}; }

std::vector<Document> RemoteChangesView::documents(window::RemotePart part,
                                                   const window::RemoteSessionView& session) const {
    if (part != window::RemotePart::ConversationHistory || !session.file_changes) return {};
    std::vector<Document> out{Document{Document::GitChanges{}}};
    if (selected_) out.push_back(Document{Document::GitDiff{*selected_}});
    return out;
}

void RemoteChangesView::draw(window::RemotePart part, window::RemoteSectionFrame& f) {
    if (part != window::RemotePart::ConversationHistory) return;
    const bool was = f.session.file_changes;
    draw_history_or_changes_toggle(f.frame, f.workspace_key, 0.0f, f.session.file_changes);
    if (f.session.file_changes != was) f.refresh_now();
    if (!f.session.file_changes) return;

    ImGui::Spacing();
    const float height =
        std::clamp(ImGui::GetContentRegionAvail().y * 0.45f, kRemoteChangesMinHeight, kRemoteChangesMaxHeight);
    ImGui::BeginChild("##remote-git-changes", ImVec2(0, height), true);
    const Document changes{Document::GitChanges{}};
    const json::Value* document = f.find(changes);
    const std::optional<Result<Listing>> read =
        document ? std::optional<Result<Listing>>(read_remote_git_listing(*document)) : std::nullopt;
    const Listing* listing = read && read->ok() ? &read->value() : nullptr;
    if (!read) {
        remote_changes_waiting(f.frame, f.snapshot.refusal(changes));
    } else if (!listing) {
        remote_changes_label(read->error(), ui::TEXT);
    } else if (listing->loading) {
        remote_changes_waiting(f.frame, nullptr);
    } else if (listing->error) {
        remote_changes_label(*listing->error, ui::TEXT);
    } else {
        const float avail = ImGui::GetContentRegionAvail().x;
        const float list_width = selected_ ? std::min(kRemoteFilesWidth, avail * 0.4f) : avail;
        ImGui::BeginChild("##remote-git-files", ImVec2(list_width, 0), false, ImGuiWindowFlags_NoBackground);
        remote_changes_label(repository_name(listing->root), ui::TEXT_MUTED);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", listing->root.c_str());
        if (listing->files.empty()) remote_changes_label(kNoChanges, ui::TEXT);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        for (const File& file : listing->files)
            if (draw_changed_file_row(f.frame, file, listing->scope, selected_ && *selected_ == file.path) &&
                selected_ != file.path) {
                selected_ = file.path;
                f.refresh_now();
            }
        ImGui::PopStyleVar();
        ImGui::EndChild();

        if (selected_) {
            ImGui::SameLine();
            const Document diff{Document::GitDiff{*selected_}};
            Listing detail = placeholder_listing();
            if (const json::Value* shown = f.find(diff)) {
                Result<Listing> got = read_remote_git_listing(*shown);
                detail = got.ok() ? std::move(got).value() : error_listing(got.error());
            } else if (const std::string* refusal = f.snapshot.refusal(diff)) {
                detail = error_listing(*refusal);
            }
            const ImVec2 room = ImGui::GetContentRegionAvail();
            const unsigned salt = static_cast<unsigned>(std::hash<std::string_view>{}(f.workspace_key));
            if (!draw_file_changes_view(f.frame, {room.x, room.y}, display_path(*selected_, listing->scope), detail,
                                        salt))
                selected_.reset();
        }
    }
    ImGui::EndChild();
}

std::unique_ptr<window::RemoteSectionView> make_remote_changes_view() { return std::make_unique<RemoteChangesView>(); }

}  // namespace vantoril::git::view
