/*
 * Turns the host's JSON documents into a settings draft, a bounded folder listing and the save and
 * delete actions. The draft is filled once and keeps the revision it was taken from; saving sends
 * that revision back, while deleting reads it from the document at hand.
 */
#include "shell/remote_workspace_settings.h"

namespace vantoril::window {
namespace {

// Null or a non-object gives null, so lookups chain: a document without a workspace yields an
// empty name and directory.
const json::Value* rws_member(const json::Value* v, std::string_view key) {
    return v && v->is_object() ? v->find(key) : nullptr;
}

std::optional<std::string> rws_text(const json::Value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

}  // namespace

bool follow_remote_settings_draft(RemoteWorkspaceSettingsDraft& draft, const json::Value& workspace_document) {
    const std::string revision = rws_text(rws_member(&workspace_document, "revision")).value_or("");
    // A held revision, even an empty one, means a draft exists, so later documents do not
    // overwrite its edits: a draft taken at "4" stays as it is, and a document at "5" returns
    // true.
    if (!draft.revision) {
        const json::Value* workspace = rws_member(&workspace_document, "workspace");
        draft.revision = revision;
        draft.name = rws_text(rws_member(workspace, "name")).value_or("");
        draft.directory = rws_text(rws_member(workspace, "directory")).value_or("");
    }
    return *draft.revision != revision;
}

Result<Listing> read_remote_folder_listing(const json::Value& document) {
    Result<Listing> read = read_folder_listing_from_value(document);
    if (!read.ok()) return fail("The host's folder listing does not read: " + read.error());
    Listing out = std::move(read).value();
    if (out.folders.size() > kFolderListLimit) out.folders.resize(kFolderListLimit);
    return out;
}

std::optional<workspace_net::Action> remote_save_settings_action(const RemoteWorkspaceSettingsDraft& draft) {
    if (!draft.revision) return std::nullopt;
    return workspace_net::Action{workspace_net::Action::WorkspaceSettings{draft.name, draft.directory, *draft.revision}};
}

workspace_net::Action remote_delete_workspace_action(const json::Value& workspace_document) {
    return workspace_net::Action{
        workspace_net::Action::DeleteWorkspace{rws_text(rws_member(&workspace_document, "revision")).value_or("")}};
}

}  // namespace vantoril::window
