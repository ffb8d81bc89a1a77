#pragma once
// The host window's documents for viewers' subscriptions: the owner that
// builds them from this window's settings and desks, for one frame.
#include <array>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>

#include "core/host_document_hooks.h"
#include "core/manager_runtime.h"
#include "desks/desks.h"
#include "document_sync/document_sources.h"
#include "document_sync/page_snapshots.h"
#include "providers/catalogue.h"
#include "storage/settings.h"
#include "tools/handlers/host_documents.h"

namespace vantoril::app {

inline constexpr std::string_view kTerminalGone = tools::handlers::kDocumentTerminalGone;
inline constexpr std::string_view kDocumentNotServed = "This document is not served by this host";
inline constexpr std::size_t kMaxTerminalScroll = 500;
inline constexpr std::string_view kAgentGone = tools::handlers::kDocumentAgentGone;
inline constexpr std::string_view kImagePathLimit = "Image path is empty or exceeds the supported limit";
inline constexpr std::string_view kConversationInactive = "Conversation is not active on this host";
// Every refusal of an image file reads the same, so a viewer learns nothing of the host's other files.
inline constexpr std::string_view kImageUnavailable = "Image is not available on this host";
inline constexpr std::string_view kFoldersDisabled = tools::handlers::kDocumentFoldersDisabled;
inline constexpr std::size_t kMaxFolderEntries = 1000;

// The host folder listing a viewer browses for its workspace settings: the
// canonical path, its parent and at most 1,000 subfolders, sorted.
Result<json::Value> build_folder_document(std::string_view path);

// An image path a conversation refers to, resolved against the desk's folder
// (the workspace's when none): a regular file inside the desk's or the
// workspace's folder, or one of the texts above.
Result<std::filesystem::path> resolve_conversation_image_path(const storage::Settings& settings, const DeskFacts& desks,
                                                              std::uint64_t workspace, std::uint64_t agent,
                                                              std::string_view path,
                                                              const std::string& desk_folder = {});

// True when some terminal record of the agent belongs to the workspace with
// this id among the host's workspaces.
bool agent_has_desk_in_workspace(const std::vector<window::TerminalDeskFacts>& terminals, std::uint64_t agent,
                                 const std::vector<storage::Workspace>& workspaces, std::uint64_t workspace);

// The image document: "path" and "error" when the path is refused, else the
// preview of the resolved file.
json::Value build_image_document(const Result<std::filesystem::path>& resolved, std::string_view path);

// The manager document: the manager-state records that belong to the workspace,
// each list in its stored order, with an empty "field_move_orphans" and a null
// "gauge" that the owner sample fills on every sample.
json::Value build_manager_document(const manager::ManagerSnapshot& state, std::uint64_t workspace);

// A terminal's document: its desk's facts and the formatted state of its screen copy.
json::Value terminal_screen_document(const window::TerminalDeskFacts& terminal, std::optional<std::uint64_t> room,
                                     const terminal::TerminalScreenCopy& copy);

inline constexpr std::string_view kNoPluginTab = "This plugin has no workspace tab";
inline constexpr std::string_view kPluginPanelClosed = "Plugin panel is not open";

// What a viewer must hold for a selector kind before it is built.
enum class DocumentAccess : std::uint8_t {
    Open,            // nothing beyond the admitted workspace
    AgentDesk,       // the agent has a desk in the admitted workspace
    TerminalRecord,  // the terminal belongs to the admitted workspace
    Administration,  // remote administration is on
};
DocumentAccess document_access(const document_sync::Document& document);

// A plugin's document: a web page tab's from its settings, a command plugin's
// from its panel session (`open_panel`), which the host opens for the read.
Result<json::Value> build_plugin_document(const storage::Workspace& workspace, std::uint64_t plugin,
                                          const std::optional<json::Value>& open_panel);

class HostDocuments final : public document_sync::DocumentOwner {
public:
    HostDocuments(const storage::Settings& settings, Desks& desks, window::CommandEffects& effects,
                  ManagerRuntime* manager = nullptr, core::HostDocumentHooks* hooks = nullptr);

    bool workspace_exists(std::uint64_t workspace) override;
    std::uint64_t image_fingerprint(std::uint64_t workspace, const document_sync::Document& document) override;
    std::uint64_t manager_revision() override;
    Result<void> project_manager(document_sync::DocumentState& state, std::uint64_t workspace) override;
    Result<void> check_access(std::uint64_t workspace, const document_sync::Document& document) override;
    // The owner samples' build: `build_host_document`.
    Result<json::Value> build(std::uint64_t workspace, const document_sync::Document& document) override;
    // The one place a host document is made: the selector's value read from
    // this window's state for the admitted workspace, or one failure text.
    Result<json::Value> build_host_document(std::uint64_t workspace, const document_sync::Document& document);
    std::optional<std::uint64_t> console_instance(std::uint64_t workspace,
                                                  const document_sync::Document& document) override;
    Result<void> publish_console(document_sync::DocumentSource& source, std::uint64_t workspace,
                                 const document_sync::Document& document) override;
    // The host's source budget: idle sources dropped, then the longest idle evicted.
    Result<void> make_room(document_sync::DocumentSources& registry, std::uint64_t extra_bytes,
                           std::uint64_t now_ms) override;

private:
    std::optional<std::size_t> workspace_index(std::uint64_t workspace) const;
    // The terminal desk with this id in the workspace.
    std::optional<std::size_t> terminal_desk(std::size_t workspace, std::uint64_t terminal) const;
    Result<json::Value> terminal_document(std::size_t workspace, std::size_t desk, std::uint64_t scroll);
    Result<json::Value> workspace_document(std::size_t workspace);
    Result<json::Value> agent_document(std::size_t workspace, const document_sync::Document& document);
    // The agent's desk in the workspace; none when it has no open desk there.
    std::optional<std::size_t> agent_desk(std::size_t workspace, std::uint64_t agent) const;
    std::vector<std::size_t> approval_counts();
    std::string desk_folder(std::size_t workspace, std::uint64_t agent);

    const storage::Settings& settings_;
    Desks& desks_;
    window::CommandEffects& effects_;
    ManagerRuntime* manager_;
    core::HostDocumentHooks* hooks_;
    DeskFacts facts_;
};

inline constexpr std::string_view kCannotEncodeDocument = "Cannot encode workspace document";

// One host document as compact JSON text, or the host's refusal of it.
Result<std::string> encode_workspace_document(HostDocuments& documents, std::uint64_t workspace,
                                              const document_sync::Document& document);

// A viewer's page read of a host document: checked, built, encoded once per
// revision and served page by page from the snapshot cache.
document_sync::Reply read_host_document_page(HostDocuments& documents, document_sync::DocumentSnapshotCache& cache,
                                             const document_sync::HostRequest& request, std::uint64_t now_ms);

}  // namespace vantoril::app
