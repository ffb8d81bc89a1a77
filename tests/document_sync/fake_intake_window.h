/*
 * Implements IntakeWindow in memory, so that a test can step the intake frame by frame and read
 * the effects from public fields. Tests set now, gate_open, admin, durable, sample_batch and
 * sampler to steer the answers, and read executed, samples and changes to see which calls came
 * back. The intake changes state through change_manager_state, which obeys the gate, while a test
 * may also write to state directly.
 */
#pragma once
// A host window for the intake: the manager state of workspace 5 (agent 10 in
// room 20) behind a storage gate, and an action runner that counts its runs.
#include <gtest/gtest.h>

#include "document_sync/host_request_intake.h"
#include "manager/manager_operations.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::document_sync::intake_fixture {

using workspace_net::Action;

constexpr std::uint64_t kNow = 5'000'000;
const std::string kSecret(32, 'k');

class FakeWindow final : public IntakeWindow {
public:
    FakeWindow() {
        state.version = 2;
        // Stays above the seeded ids 10 and 20.
        state.next_id = 100;
        manager::AgentRecord a;
        a.id = 10;
        a.workspace_id = 5;
        a.group_id = 20;
        a.generation = 1;
        a.active = true;
        state.agents.push_back(a);
        manager::GroupRecord g;
        g.id = 20;
        g.workspace_id = 5;
        state.groups.push_back(g);
    }

    std::uint64_t now_ms() override { return now; }
    bool storage_gate_open() const override { return gate_open; }
    const manager::ManagerSnapshot& manager_state() const override { return state; }
    // Saved at once unless a test holds a durable copy.
    const manager::ManagerSnapshot& durable_manager_state() const override { return durable ? *durable : state; }
    // Applies the change in place and puts the earlier copy back when it fails, so a half-made
    // change does not stay. A closed gate fails before the change is called, and neither failure
    // adds to changes.
    Result<void> change_manager_state(const std::function<Result<void>(manager::ManagerSnapshot&)>& change) override {
        if (!gate_open) return fail("Wait for saving, or resolve the manager storage error");
        manager::ManagerSnapshot copy = state;
        if (auto changed = change(state); !changed.ok()) {
            state = std::move(copy);
            return changed;
        }
        ++changes;
        return {};
    }
    const ManagerRules& manager_rules() const override { return rules; }
    WorkspaceTargets workspace_targets() override { return {}; }
    std::string_view ledger_secret() const override { return kSecret; }
    bool administration_enabled() const override { return admin; }
    // Succeeds on each call and counts it, so a command that ran twice shows as executed == 2.
    ObservedResult execute_action(std::uint64_t workspace, const Action&) override {
        ++executed;
        EXPECT_EQ(workspace, 5u);
        return {ObservedClass::Succeeded, "Host workspace settings saved"};
    }
    std::optional<ObservedResult> start_connection_operation(const CommandAuthority&, const Action&,
                                                             const std::string&) override {
        return ObservedResult{ObservedClass::Refused, std::string(kConnectionNotConfigured)};
    }
    // A set sampler wins over sample_batch; both ways are counted.
    SyncSample sample_owner(const HostRequest& request, std::uint64_t at) override {
        ++samples;
        if (sampler) return sampler(request, at);
        return SyncSample{request.id, sample_batch, std::nullopt};
    }
    Reply read_page(const HostRequest& request, std::uint64_t) override {
        return Reply{Reply::DocumentRefused{request.id, "no pages here"}};
    }

    // Members are built in the order of declaration: operations takes checks, and rules takes
    // both, so these three must keep this order.
    plans::PlanNeighbourChecks checks;
    manager::CoreManagerOperations operations{checks};
    ManagerRules rules{operations, checks};
    manager::ManagerSnapshot state;
    // A copy placed here stays as it is while state moves on, until the test replaces or clears
    // it.
    std::optional<manager::ManagerSnapshot> durable;
    std::uint64_t now = kNow;
    bool gate_open = true;
    bool admin = true;
    int executed = 0;
    int samples = 0;
    int changes = 0;
    std::optional<Batch> sample_batch;
    std::function<SyncSample(const HostRequest&, std::uint64_t)>
        sampler;  // when set, answers the samples  // what every owner sample answers
};

}  // namespace vantoril::document_sync::intake_fixture
