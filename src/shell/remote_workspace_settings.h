#pragma once
// The host settings of a remote workspace, window-free: the draft of the
// workspace's name and project folder on one revision of the host's
// Workspace document, the host's folder listing, and the commands.
#include <optional>
#include <string>

#include "json/value.h"
#include "shell/folder_browser.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {

inline constexpr std::string_view kHostSettingsChanged = "Host settings changed; this draft retains its original revision.";
inline constexpr std::string_view kDeleteWorkspaceSentence =
    "Remove this workspace from the host. Its files remain on disk. Active processes, manager roles and unresolved "
    "work must be resolved first.";

struct RemoteWorkspaceSettingsDraft {
    std::optional<std::string> revision;  // none: no draft
    std::string name;
    std::string directory;
};

// Starts a draft from the document when there is none; true when the draft's
// revision is no longer the document's.
bool follow_remote_settings_draft(RemoteWorkspaceSettingsDraft& draft, const json::Value& workspace_document);

// The host's Folders document as a listing (at most kFolderListLimit
// folders), or why it does not read.
Result<Listing> read_remote_folder_listing(const json::Value& document);

// None while there is no draft.
std::optional<workspace_net::Action> remote_save_settings_action(const RemoteWorkspaceSettingsDraft& draft);
workspace_net::Action remote_delete_workspace_action(const json::Value& workspace_document);

}  // namespace vantoril::window
