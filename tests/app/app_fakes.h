/*
 * Lets a test steer the application object and watch what it does through one plain struct. Each
 * fake keeps a reference to the same FakeWorld, takes its answers from it and notes there the
 * calls a test may want to check. A test fills a FakeWorld, hands it to fake_services, drives the
 * application and then reads the counters and lists back. Because the fakes hold references, a
 * change to the world between two calls shows in the next answer, and the world must outlive the
 * services built on it.
 */
#pragma once
// Subsystem fakes the application object is driven with in tests.
#include <memory>
#include <optional>
#include <string>

#include "devtools/stand_ins.h"
#include "app/services.h"
#include "ui/repaint.h"

namespace vantoril::app::fakes {

// The defaults describe an idle application whose settings load and save. Starting a structured
// agent fails until started_agent is set, and seeding the manager fixture fails until
// manager_fixture_refused is cleared.
struct FakeWorld {
    bool settings_fail = false, migrated = false, migration_save_fails = false;
    bool terminal_running = false, terminal_start_pending = false, agent_running = false, installer_running = false;
    bool terminal_stopping = false, agent_active = false;
    bool connection_session = false, connection_busy = false, connections_stopping = false;
    // Empty lets the installer launch succeed; a text here becomes the launch's error.
    std::optional<std::string> installer_failure;
    std::string shown_installer_failure;
    int settings_saves = 0, first_run_settings = 0;
    // Empty until the manager is opened, so a test can tell "never opened" from "opened with
    // saving not allowed".
    std::optional<bool> manager_saving;
    bool manager_fixture_refused = true;
    std::size_t manager_records = 0, managed_tasks = 0;
    storage::Settings settings;
    DeskFacts desks;
    std::vector<std::string> upkeep;  // room and workspace deletions, in order
    manager::ManagerSnapshot manager;
    std::optional<std::uint64_t> new_agent_account;      // what the providers' page chose
    int version_check_polls = 0;
    int stale_rename_commits = 0;
    int stale_rename_commits_at_inspector = 0;  // as counted when the inspector was drawn
    // The outer optional is empty while no start was asked for; an outer value holding an empty
    // inner one means a start was asked for without an account.
    std::optional<std::optional<std::uint64_t>> started_account;  // the account a structured start was given
    std::vector<std::pair<std::size_t, std::string>> sent_prompts;  // agent desk, prompt
    // A structured start succeeds with this agent's id; it joins the desks when listed.
    std::optional<window::AgentDeskFacts> started_agent;
    // When false, a start still returns its id but adds no desk, which gives a test an agent that
    // is started and not listed.
    bool started_agent_listed = true;
    std::vector<std::pair<std::size_t, std::string>> first_prompts;  // agent desk, prompt
    std::optional<ui::Rect> inspector;  // where the selected desk was last drawn
};

class FakeSettings : public SettingsStore {
public:
    explicit FakeSettings(FakeWorld& w) : w_(w) {}
    Result<SettingsLoad> load() override {
        // Checked before migrated, so a failing load reports no migration even with both flags
        // set.
        if (w_.settings_fail) return fail("expected value at line 1 column 1");
        return SettingsLoad{w_.migrated};
    }
    void use_first_run_settings() override { ++w_.first_run_settings; }
    Result<void> save() override {
        // Counted before the failure check, so the total is of attempts: one refused save and one
        // good one give 2.
        ++w_.settings_saves;
        if (w_.migration_save_fails) return fail("disk full");
        return {};
    }
    std::optional<std::filesystem::path> settings_file_path() const override { return "/cfg/workspaces.json"; }
    std::vector<WorkspaceSummary> workspaces() const override { return {}; }
    std::string release_notes_seen() const override { return "0.1.4"; }
    // Hands out the world's own settings, so edits the application makes are there for the test to
    // read.
    storage::Settings& settings() override { return w_.settings; }

private:
    FakeWorld& w_;
};

class FakeConnections : public ApplicationConnections {
public:
    explicit FakeConnections(FakeWorld& w) : w_(w) {}
    bool has_live_work() const override { return w_.connection_busy; }
    bool has_live_session() const override { return w_.connection_session; }
    bool shutting_down() const override { return w_.connections_stopping; }
    // Leaves the busy and session flags as they are; a test clears them itself to play the work
    // coming to an end.
    void shutdown() override { w_.connections_stopping = true; }

private:
    FakeWorld& w_;
};

class FakeUpdates : public UpdateChecker {
public:
    explicit FakeUpdates(FakeWorld& w) : w_(w) {}
    void frame_step(ui::RepaintScheduler&) override {}
    Result<void> launch_installer_on_exit() override {
        if (w_.installer_failure) return fail(*w_.installer_failure);
        return {};
    }
    void show_installer_failure(const std::string& text) override { w_.shown_installer_failure = text; }

private:
    FakeWorld& w_;
};

class FakeProviders : public ProviderSettings {
public:
    explicit FakeProviders(FakeWorld& w) : w_(w) {}
    void frame_step(ui::RepaintScheduler&) override {}
    void poll_version_checks(ui::RepaintScheduler&) override { ++w_.version_check_polls; }
    void draw_settings_page(ui::Frame&, ui::Rect, const ProviderPageContext&) override {}
    std::optional<std::uint64_t> new_agent_account(providers::ProviderCli) const override { return w_.new_agent_account; }

private:
    FakeWorld& w_;
};

class FakeDesks : public UnavailableDesks {
public:
    explicit FakeDesks(FakeWorld& w) : w_(w) {}
    DeskActivity activity() const override {
        // Filled by position: the order is that of DeskActivity's members, not that of the flags
        // in FakeWorld.
        return {w_.terminal_running, w_.terminal_start_pending, w_.terminal_stopping,
                w_.agent_running,    w_.agent_active,           w_.installer_running};
    }
    DeskFacts facts() const override { return w_.desks; }
    void room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) override {
        // Deleting room 12 of workspace 10, with 11 as the first room, adds "room 10/12 to 11".
        w_.upkeep.push_back("room " + std::to_string(workspace.value()) + "/" + std::to_string(room.value()) + " to " +
                            std::to_string(first_room.value()));
    }
    void workspace_deleted(storage::WorkspaceId workspace) override {
        w_.upkeep.push_back("workspace " + std::to_string(workspace.value()));
    }
    void commit_stale_renames(window::WorkspaceEditor&) override { ++w_.stale_rename_commits; }
    Result<void> launch_terminal_agent(window::WorkspaceEditor&, const window::TerminalLaunchRequest&) override {
        return fail("no terminals here");
    }
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t,
                                                 std::size_t, std::optional<std::uint64_t> account) override {
        // Noted before the start can fail, so a refused start still shows which account it was
        // given.
        w_.started_account = account;
        if (!w_.started_agent) return fail("no agents here");
        // The new desk goes to the end of the list, so its index is the list's size before the
        // start.
        if (w_.started_agent_listed) w_.desks.agents.push_back(*w_.started_agent);
        return w_.started_agent->agent_id;
    }
    Result<void> give_first_prompt(std::size_t agent_desk, std::string prompt) override {
        // With one agent listed, desk 0 is accepted and desk 1 refused; a refused prompt is not
        // recorded.
        if (agent_desk >= w_.desks.agents.size()) return fail("The new agent is not listed");
        w_.first_prompts.emplace_back(agent_desk, std::move(prompt));
        return {};
    }
    Result<void> send_task_prompt(std::size_t agent_desk, std::string_view prompt, std::string_view) override {
        // Takes any desk index, unlike give_first_prompt, and copies the text because a view may
        // not outlive the call.
        w_.sent_prompts.emplace_back(agent_desk, std::string(prompt));
        return {};
    }
    bool draw_selected_desk(ui::Frame&, ui::Rect area, window::WorkspaceEditor&) override {
        w_.inspector = area;
        // Copying the count at draw time lets a test prove order: a rename committed after the
        // inspector was drawn leaves this number behind the running count.
        w_.stale_rename_commits_at_inspector = w_.stale_rename_commits;
        return true;
    }

private:
    FakeWorld& w_;
};

class FakeManager : public ManagerRuntime {
public:
    explicit FakeManager(FakeWorld& w) : w_(w) {}
    void open(bool saving_allowed) override { w_.manager_saving = saving_allowed; }
    void index_workspace_plans(const std::vector<WorkspaceSummary>&) override {}
    const manager::ManagerSnapshot& snapshot() const override { return w_.manager; }

private:
    FakeWorld& w_;
};

class FakeFixtures : public SmokeFixtures {
public:
    explicit FakeFixtures(FakeWorld& w) : w_(w) {}
    Result<void> seed_manager_fixture(std::size_t) override {
        if (w_.manager_fixture_refused) return fail("manager fixture refused");
        return {};
    }
    // The counts come straight from the world; seeding does not change them, so a test sets them
    // itself.
    std::size_t manager_record_count() const override { return w_.manager_records; }
    std::size_t managed_task_count() const override { return w_.managed_tasks; }
    Result<void> seed_plugin_fixture(std::size_t) override { return fail("plugin fixture refused"); }

private:
    FakeWorld& w_;
};

// FakeProviders is not built here; a test that needs it makes one on the same world.
inline Services fake_services(FakeWorld& w) {
    Services s;
    s.settings = std::make_unique<FakeSettings>(w);
    s.manager = std::make_unique<FakeManager>(w);
    s.desks = std::make_unique<FakeDesks>(w);
    s.connections = std::make_unique<FakeConnections>(w);
    s.update_checker = std::make_unique<FakeUpdates>(w);
    s.smoke_fixtures = std::make_unique<FakeFixtures>(w);
    return s;
}

}  // namespace vantoril::app::fakes
