/*
 * Stands in for the desks interface with answers taken from public fields that a test fills in.
 * Facts and agent states are read from those fields, requests to start a structured agent are
 * recorded and then refused, and commands reach one effects object that the test can inspect
 * afterwards. The remaining calls do nothing, return empty values or fail with a fixed message.
 */
#pragma once
// Desks whose facts and live agent states a test sets, with the command
// effects it watches; they start nothing.
#include <map>

#include "desks/desks.h"

namespace vantoril::test {

// Effects must derive from window::CommandEffects, since command_effects returns it by that
// reference.
template <class Effects>
class ListedDesks final : public app::Desks {
public:
    // Independent of states: an agent listed here has no live state until one is also entered
    // there.
    app::DeskFacts listed;
    // Not owned; the test keeps each state alive for as long as it can be looked up.
    std::map<std::uint64_t, window::AgentSessionState*> states;  // by agent id
    Effects effects;
    // The structured agents it was asked to start (each refused).
    struct Start {
        providers::ProviderCli provider;
        std::size_t workspace, room;
        std::optional<std::uint64_t> account;
        bool operator==(const Start&) const = default;
    };
    // In call order and never cleared here, so a test expecting one start compares the whole
    // vector.
    std::vector<Start> starts;

    app::DeskFacts facts() const override { return listed; }
    window::AgentSessionState* agent_state(storage::AgentId agent) override {
        // Uses find because operator[] would insert a null entry for an unknown agent.
        auto it = states.find(agent.value());
        return it == states.end() ? nullptr : it->second;
    }
    // The same object whichever editor is passed, so effects add up over calls.
    window::CommandEffects& command_effects(window::WorkspaceEditor&) override { return effects; }
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override {
        // Recorded before the refusal: a request for workspace 0, room 1, account 2 leaves
        // {provider, 0, 1, 2} here, while the caller gets the error "no".
        starts.push_back({provider, workspace, room, account});
        return fail("no");
    }

    // Nothing else runs, starts or changes.
    void room_deleted(storage::WorkspaceId, storage::GroupId, storage::GroupId) override {}
    void workspace_deleted(storage::WorkspaceId) override {}
    void refresh_agent_records(storage::Settings&) override {}
    Result<void> send_task_prompt(std::size_t, std::string_view, std::string_view) override {
        return fail("Agent is still starting");
    }
    void upkeep(app::DeskStep, window::WorkspaceEditor&) override {}
    app::DeskActivity activity() const override { return {}; }
    void commit_stale_renames(window::WorkspaceEditor&) override {}
    Result<void> launch_terminal_agent(window::WorkspaceEditor&, const window::TerminalLaunchRequest&) override {
        return fail("no");
    }
    void hold_for_conversation_setup(std::uint64_t) override {}
    void start_provider_discovery_worker() override {}
    void set_card_collaboration(app::DeskCardCollaboration) override {}
    bool draw_selected_desk(ui::Frame&, ui::Rect, window::WorkspaceEditor&) override { return false; }
    void route_terminal_keyboard(ui::Frame&, window::WorkspaceEditor&, bool) override {}
    std::vector<window::LocatedProvider> located_providers() const override { return {}; }
    std::vector<std::uint64_t> agents_using_provider(providers::ProviderCli, const std::string&,
                                                     const storage::Settings&) const override {
        return {};
    }
    std::vector<window::Notice> request_notices(storage::WorkspaceId) const override { return {}; }
    // Reports success without answering anything, unlike the sending and launching calls, which
    // fail.
    Result<void> answer_strip_request(const window::ApprovalAnswer&, window::NoticeKind, storage::WorkspaceId,
                                      storage::WorkspaceId) override {
        return {};
    }
    Result<std::uint64_t> start_manager_worker(window::WorkspaceEditor&, const app::WorkerLaunch&) override {
        return fail("Worker launches from a manager are not available in this build");
    }
    Result<terminal::TerminalScreenCopy> terminal_screen_copy(std::size_t, std::size_t) override {
        return fail("Terminal screen unavailable");
    }
    // The callback is never run, even for agents present in listed.
    void visit_agent_composers(
        const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>&) override {}
    // Stays empty even when an entry in states has an account set.
    std::set<std::uint64_t> accounts_in_use() const override { return {}; }
    Result<void> give_first_prompt(std::size_t, std::string) override { return fail("The new agent is not listed"); }
    std::optional<providers::ProviderControls> provider_controls(storage::AgentId) override { return std::nullopt; }
};

}  // namespace vantoril::test
