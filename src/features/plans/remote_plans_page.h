#pragma once
// The plans page of a shared workspace on a viewer: the host's documents
// taken over into the page state, at most one command to the host at a time,
// settled by its receipt, and the page's actions turned into host commands.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "document_sync/document_selector.h"
#include "document_sync/remote_documents.h"
#include "features/plans/plans_page.h"
#include "json/value.h"
#include "manager/runtime/manager_projection.h"
#include "storage/workspace.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::plans {

inline constexpr std::string_view kRemotePlansLoading = "Loading workspace plans\u2026";
inline constexpr std::string_view kRemotePlansWaiting = "Waiting for host receipt and updated plan\u2026";
inline constexpr std::string_view kRemotePlanDiffers =
    ". The displayed revision differs; review your retained draft before saving again.";
inline constexpr std::string_view kRemotePlanDraftInTheWay =
    "Recover or discard the existing draft before creating this plan.";
inline constexpr std::string_view kRemotePlanMetadataMissing =
    "Wait for current host plan metadata before changing its lifecycle.";

// The command sent last whose receipt has not settled.
struct RemotePlanCommand {
    std::string id;
    workspace_net::Action action;
    // A plan write's document as shown when it was sent: the written text
    // shows only in a newer one.
    std::shared_ptr<const json::Value> shown;
};

struct RemotePlansPageState {
    PlansPageState page;
    std::optional<RemotePlanCommand> pending;
    manager::runtime::StreamedViewCache projection;
    std::shared_ptr<const manager::runtime::ManagerView> manager;  // the projection's view, this frame
    std::shared_ptr<const json::Value> seen_plans, seen_plan;
    // The host's documents, each read once per handle.
    workspace_net::DocumentReading<workspace_net::WorkspaceDocument> workspace_document;
    workspace_net::DocumentReading<workspace_net::PlansDocument> plans_document;
    workspace_net::DocumentReading<workspace_net::PlanDocument> plan_document;
    storage::Workspace workspace;  // the host's, as far as its document tells
};

// What one frame of the page works with.
struct RemotePlansFrame {
    // The host's document of the selector, or null while none arrived.
    std::function<std::shared_ptr<const json::Value>(const document_sync::Document&)> document;
    const std::map<std::string, document_sync::RemoteCommandEntry>* commands = nullptr;
    // Sends a command to the host; its command id, or why it was not sent.
    std::function<Result<std::string>(const workspace_net::Action&)> submit;
    bool may_administer = false;
};

// The host's workspace as the Workspace document's "workspace" member holds
// it; none without a document or while its folder is empty.
std::optional<storage::Workspace> read_remote_plans_workspace(const workspace_net::WorkspaceDocument* workspace_document);

// Steps before the body is drawn: the binding, the open request, the manager
// projection, the plans and plan documents taken over once, and the pending
// command settled. False while the host's workspace has not arrived. A
// document that does not read is the page's error: the host fills each
// document from one declared record, so the viewer reads it whole with that
// record's reader rather than entry by entry.
bool take_remote_plans_documents(RemotePlansPageState& state, const RemotePlansFrame& frame);

// Writing controls are enabled only for a viewer that may administer while
// no command waits for its receipt.
bool remote_plans_writable(const RemotePlansPageState& state, bool may_administer);

// "Waiting for host receipt…" shows while the pending command has no
// outcome yet; once the host answered, its outcome line says what happened.
bool remote_plans_awaiting_receipt(const RemotePlansPageState& state, const RemotePlansFrame& frame);

// The frame's actions, in order, after the body was drawn; the task the
// person asked to open, if any.
std::optional<std::uint64_t> execute_remote_plans_actions(RemotePlansPageState& state,
                                                          const std::vector<PlansPageAction>& actions,
                                                          const RemotePlansFrame& frame);

// The documents the page reads besides the workspace's and the manager's.
std::vector<document_sync::Document> remote_plans_documents(const RemotePlansPageState& state);

// Whether the page asks for its documents again now (its last refresh was reset).
bool take_remote_plans_refresh(RemotePlansPageState& state, std::chrono::steady_clock::time_point now);

}  // namespace vantoril::plans
