/*
 * Gathers a workspace's records from a manager snapshot into one JSON object and answers an
 * inspection call from it. The plans section is made first from the workspace folder, then joined
 * with the records, and the whole goes with the call's arguments to the section inspector. The
 * work can run on a detached thread, which takes over its inputs and returns the result through a
 * future.
 */
#include "tools/execution/workspace_inspection.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <set>
#include <system_error>
#include <thread>

#include "json/record.h"
#include "manager/control_center/control_center.h"
#include "manager/manager_export.h"
#include "manager/manager_inspection.h"
#include "manager/manager_roles.h"
#include "plans/plan_tool.h"

namespace vantoril::tools {
namespace {

using manager::ManagerSnapshot;

// Takes the records themselves, while records_of takes pointers already picked by a collector.
template <class Record, class Keep>
json::Value records_where(const std::vector<Record>& records, Keep keep) {
    json::Array out;
    for (const Record& r : records)
        if (keep(r)) out.push_back(json::write_to_value(r));
    return json::Value(std::move(out));
}

template <class Record>
json::Value records_of(const std::vector<const Record*>& records) {
    json::Array out;
    for (const Record* r : records) out.push_back(json::write_to_value(*r));
    return json::Value(std::move(out));
}

// A missing key or a configuration that is no object gives a default value, so the inspection
// object has the member either way.
json::Value configuration_member(const json::Value& configuration, std::string_view key) {
    if (!configuration.is_object()) return json::Value();
    const json::Value* found = configuration.find(key);
    return found ? *found : json::Value();
}

}  // namespace

// The plans section is passed in ready-made, so this function itself does not touch the workspace
// folder.
json::Value build_inspect_workspace_object(const InspectionInputs& in, json::Value plans_section) {
    const ManagerSnapshot& s = in.state;
    const std::uint64_t ws = in.workspace_id;

    json::Object o;
    o.set("workspace", in.workspace_name);
    o.set("rooms", records_of(manager::collect_workspace_rooms(s, ws)));
    o.set("agents", records_of(manager::collect_workspace_agents(s, ws)));
    o.set("tasks", records_of(manager::collect_workspace_tasks(s, ws)));
    o.set("deliveries", records_of(manager::collect_workspace_deliveries(s, ws)));
    o.set("launches", records_of(manager::collect_workspace_launches(s, ws)));
    o.set("handoffs", records_of(manager::collect_workspace_handoffs(s, ws)));
    o.set("managers", records_of(manager::collect_workspace_managers(s, ws)));
    o.set("task_step_journals", records_of(manager::collect_workspace_task_step_journals(s, ws)));
    o.set("providerCapabilities", json::Value(in.desk_entries));
    o.set("plans", std::move(plans_section));
    o.set("workspace_configuration_revision",
          configuration_member(in.configuration, "workspace_configuration_revision"));
    o.set("collaboration", configuration_member(in.configuration, "collaboration"));
    // Events and outcomes are chosen by the calling manager's ID, unlike the lists above, which go
    // by workspace.
    o.set("events", records_of(manager::collect_manager_events(s.pending_events, in.manager_id)));
    o.set("outcomes", records_of(manager::collect_manager_outcomes(s.outcomes, in.manager_id)));
    o.set("receipts", records_of(manager::collect_agent_tool_receipts(s, ws)));
    o.set("receipt_tombstones", records_of(manager::collect_workspace_receipt_tombstones(s, ws)));
    // The fingerprints of forgotten calls stay out: only the program reads them.
    json::Array namespaces;
    for (const manager::ReceiptNamespace* n : manager::collect_agent_receipt_namespaces(s, ws)) {
        // A copy, because the snapshot is const and must keep the fingerprints that are cleared
        // for display.
        manager::ReceiptNamespace shown = *n;
        shown.forgotten_calls.reset();
        namespaces.push_back(json::write_to_value(shown));
    }
    o.set("receipt_namespaces", json::Value(std::move(namespaces)));
    // The filter accepts every record, so these diagnostics are not limited to the workspace.
    o.set("payload_diagnostics", records_where(s.payload_diagnostics, [](const auto&) { return true; }));
    o.set("templates", records_of(manager::collect_workspace_templates(s, ws)));
    return json::Value(std::move(o));
}

Result<json::Value> build_inspect_sections(const InspectionInputs& inputs, json::Value plans_section) {
    return manager::inspect_manager_sections(build_inspect_workspace_object(inputs, std::move(plans_section)),
                                             inputs.arguments, manager::control_center::control_center_view());
}

Result<json::Value> run_workspace_inspection(const InspectionInputs& inputs) {
    json::Value plans = plans::build_plans_folder_section(inputs.state, inputs.workspace_id, inputs.workspace_folder);
    return build_inspect_sections(inputs, std::move(plans));
}

// A failure returned directly means that no thread was started; a failure of the inspection itself
// arrives through the future.
Result<std::future<Result<json::Value>>> spawn_workspace_inspection(InspectionInputs inputs, InspectionBody body) {
    std::promise<Result<json::Value>> promise;
    // Must be taken before the promise is moved into the thread.
    auto receiver = promise.get_future();
    try {
        std::thread worker([inputs = std::move(inputs), promise = std::move(promise), body = std::move(body)]() mutable {
            // "workspace-inspection" cut to the 15 bytes a Linux thread name holds.
            pthread_setname_np(pthread_self(), "workspace-insp");
            // An exception leaving the thread function would end the process. Replacing the
            // promise destroys the unset one, which makes the future ready with a broken_promise
            // error instead of leaving its reader waiting.
            try {
                promise.set_value(body(inputs));
            } catch (...) {
                // The promise goes unset: the window answers that the worker stopped.
                promise = std::promise<Result<json::Value>>();
            }
            // Runs on the worker thread after the promise is settled on either path, so whoever it
            // wakes finds the future ready. It must not throw, being outside the try.
            if (inputs.finished) inputs.finished();
        });
        // Nothing joins the worker, and destroying a std::thread that is still joinable would
        // terminate the program.
        worker.detach();
    } catch (const std::system_error& error) {
        return fail(std::string("Could not start inspection: ") + error.code().message());
    }
    return receiver;
}

}  // namespace vantoril::tools
