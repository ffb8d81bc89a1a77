#include "shell/remote_workspace_settings.h"

namespace vantoril::window {
namespace {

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
    if (!draft.revision) {
        const json::Value* workspace = rws_member(&workspace_document, "workspace");
        draft.revision = revision;
        draft.name = rws_text(rws_member(workspace, "name")).value_or("");
        draft.directory = rws_text(rws_member(workspace, "directory")).value_or("");
    }
    return *draft.revision != revision;
}

std::optional<Listing> read_remote_folder_listing(const json::Value& document) {
    auto path = rws_text(rws_member(&document, "path"));
    const json::Value* folders = rws_member(&document, "folders");
    const json::Value* valid = rws_member(&document, "valid");
    if (!path || !folders || !folders->is_array() || !valid || !valid->is_bool()) return std::nullopt;
    Listing out;
    out.path = std::move(*path);
    out.parent = rws_text(rws_member(&document, "parent"));
    out.error = rws_text(rws_member(&document, "error"));
    out.valid = valid->as_bool();
    for (const json::Value& folder : folders->as_array()) {
        if (!folder.is_string()) return std::nullopt;
        if (out.folders.size() < kFolderListLimit) out.folders.push_back(std::string(folder.as_string()));
    }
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
