#pragma once
// quarryden_inspect: the workspace object assembled from a private copy of the
// manager state on a worker thread, then chosen and paged by the manager's
// inspection view.
#include <cstdint>
#include <functional>
#include <future>
#include <string>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::tools {

inline constexpr std::size_t kInspectionLimit = 2;

// Owned copies, taken on the window's thread.
struct InspectionInputs {
    manager::ManagerSnapshot state;
    std::uint64_t workspace_id = 0;
    std::uint64_t manager_id = 0;
    std::string workspace_name;
    std::string workspace_folder;
    json::Array desk_entries;   // the live desk entries of the workspace, in desk order
    json::Value configuration;  // workspace_configuration_revision and collaboration
    json::Value arguments;
    // Called on the worker once the result is set, to wake the window; may be empty.
    std::function<void()> finished;
};

// The workspace object before the inspection view chooses from it.
json::Value build_inspect_workspace_object(const InspectionInputs& inputs, json::Value plans_section);
// The answer of the call: the workspace object through the inspection view.
Result<json::Value> build_inspect_sections(const InspectionInputs& inputs, json::Value plans_section);
// The worker's body: the plans folder, then the sections.
Result<json::Value> run_workspace_inspection(const InspectionInputs& inputs);
using InspectionBody = std::function<Result<json::Value>(const InspectionInputs&)>;
// Starts the worker; the receiver of its one result. A body that throws sends
// nothing: the receiver then finds the channel closed.
Result<std::future<Result<json::Value>>> spawn_workspace_inspection(InspectionInputs inputs,
                                                                    InspectionBody body = run_workspace_inspection);

}  // namespace vantoril::tools
