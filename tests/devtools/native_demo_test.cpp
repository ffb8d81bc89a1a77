/*
 * Runs the scripted demo against an in-memory window and checks what it left behind. Player owns
 * the demo state, a FakeCast and a made-up clock, and calls advance_demo once per simulated 100
 * ms, so minutes of script run without waiting. The script acts through the DemoCast interface;
 * FakeCast records those calls in plain fields that the tests read afterwards. The remaining tests
 * cover the pure helpers and the seeded settings, manager state, task and step journal.
 */
#include "devtools/native_demo.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "manager/manager_validation.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using storage::LinkKind;
using providers::ProviderCli;
using storage::Specialty;

// A window in miniature: what the script did to it.
class FakeCast final : public DemoCast {
public:
    struct Agent {
        std::string name;
        ProviderCli provider = ProviderCli::Codex;
        std::size_t room = 0;
        storage::SpecialtySet specialties;
        std::vector<std::string> messages;
        // Stays empty until place_agent is called for this agent, which lets a test tell "never
        // placed" from a position of 0, 0.
        std::optional<std::pair<std::uint16_t, std::uint16_t>> place;
    };
    struct Link {
        std::string from, to;
        LinkKind kind;
        Specialty from_role, to_role;
        bool operator==(const Link&) const = default;
    };

    bool demo_agent_ready(std::string_view name) const override {
        // Both conditions are needed: an agent not yet spawned is not ready, and a spawned one can
        // be held back by listing its name in unready.
        return find(name) && !unready.count(std::string(name));
    }
    std::optional<std::uint64_t> spawn_demo_agent(std::string_view name, ProviderCli provider, std::size_t room,
                                             const storage::SpecialtySet& specialties) override {
        agents.push_back({std::string(name), provider, room, specialties, {}, {}});
        // The size after the push serves as the id, so ids start at 1 and id n sits at index n -
        // 1. Agents are never removed, which keeps this mapping valid.
        return agents.size();
    }
    std::optional<std::size_t> add_demo_room(std::string_view name) override {
        rooms.emplace_back(name);
        // Returns the index of the new room. "Build" is already at 0, so the first room added gets
        // 1.
        return rooms.size() - 1;
    }
    void make_room_manager(std::size_t room, std::uint64_t agent) override {
        // Turns the one-based id back into an index. A room or agent that does not exist makes
        // at() throw, so a wrong id fails the test instead of being recorded.
        room_managers[rooms.at(room)] = agents.at(agent - 1).name;
    }
    void link_demo_agents(std::string_view from, std::string_view to, LinkKind kind, Specialty from_role,
                     Specialty to_role) override {
        links.push_back({std::string(from), std::string(to), kind, from_role, to_role});
    }
    void add_specialty(std::string_view agent, Specialty specialty) override {
        // An unknown name is ignored here, as in the message and placement calls; the missing
        // effect then shows up in the test's expectations.
        if (Agent* a = find(agent)) a->specialties.insert(specialty);
    }
    void send_demo_message(std::string_view agent, std::string_view text) override {
        if (Agent* a = find(agent)) {
            a->messages.emplace_back(text);
            // A message also moves the selection to its receiver, so `selected` depends on the
            // order of messages and select_agent calls.
            selected = index_of(agent);
        }
    }
    void set_composer(std::string text) override { composer = std::move(text); }
    // Hands over the text and leaves the composer empty in one step, so the same text cannot be
    // taken twice.
    std::string take_composer() override { return std::exchange(composer, std::string()); }
    void select_agent(std::optional<std::size_t> index) override { selected = index; }
    void show_view(window::CentralView v) override { view = v; }
    void seed_demo_task() override { ++tasks_seeded; }
    void place_agent(std::string_view name, std::uint16_t x, std::uint16_t y) override {
        if (Agent* a = find(name)) a->place = {x, y};
    }

    Agent* find(std::string_view name) {
        for (Agent& a : agents)
            if (a.name == name) return &a;
        return nullptr;
    }
    // Casting const away is sound because the non-const overload only searches; it changes nothing
    // in the cast. Sharing it keeps the lookup in one place.
    const Agent* find(std::string_view name) const { return const_cast<FakeCast*>(this)->find(name); }
    std::optional<std::size_t> index_of(std::string_view name) const {
        for (std::size_t i = 0; i < agents.size(); ++i)
            if (agents[i].name == name) return i;
        return std::nullopt;
    }

    std::vector<Agent> agents;
    // The room the script starts from, index 0, matching the room given to Astra in Player.
    std::vector<std::string> rooms{"Build"};
    std::map<std::string, std::string> room_managers;
    std::vector<Link> links;
    std::string composer;
    std::optional<std::size_t> selected;
    window::CentralView view = core::pages::kCampus;
    int tasks_seeded = 0;
    // Names that demo_agent_ready reports as not ready even though they were spawned. Tests fill
    // and clear it to stall the script.
    std::set<std::string> unready;
};

// Plays frames every 100 ms from `start` until `until` or the script's end.
struct Player {
    DemoState demo;
    FakeCast cast;
    std::ostringstream err;
    steady_clock::time_point now = steady_clock::time_point{} + std::chrono::hours(1);

    Player() {
        // Astra exists before the first frame, as index 0 and id 1, so the agents the script
        // spawns follow from id 2.
        cast.spawn_demo_agent("Astra", ProviderCli::Codex, 0, {Specialty::Orchestrator});
        demo.demo_started_at = now;
    }
    // The clock moves before the call, so play(1900 ms) gives frames at 100, 200 and so on up to
    // 1900 ms. A span that is not a multiple of 100 ms runs over: 250 ms gives three frames and
    // leaves the clock at 300. The clock carries on between calls.
    void play(steady_clock::duration span, bool recording = false) {
        const auto end = now + span;
        while (now < end) {
            now += milliseconds(100);
            advance_demo(demo, cast, now, recording, err);
        }
    }
};

TEST(NativeDemo, TheScriptBuildsTheWholeCastAndEnds) {
    Player p;
    // Long enough in simulated time for the script to reach its last step; the loop itself does
    // not stop early when the script ends.
    p.play(std::chrono::seconds(200));
    EXPECT_EQ(p.demo.demo_step, 18u);

    struct Expected {
        std::string name;
        ProviderCli provider;
        std::string room;
        storage::SpecialtySet specialties;
    };
    // Listed in spawn order, since the loop below compares by index. Specialties are the final
    // ones, including those added after the spawn.
    const Expected cast[] = {
        {"Astra", ProviderCli::Codex, "Build", {Specialty::Orchestrator}},
        {"Atlas", ProviderCli::Codex, "Build", {Specialty::Orchestrator, Specialty::Planner}},
        {"Forge", ProviderCli::Cursor, "Build", {Specialty::Builder, Specialty::Advisor}},
        {"Prism", ProviderCli::KiroCli, "Build", {Specialty::Reviewer}},
        {"Scout", ProviderCli::OpenCode, "Build", {Specialty::Explorer}},
        {"Lens", ProviderCli::KiroCli, "Build", {Specialty::Explorer}},
        {"Lyra", ProviderCli::Codex, "Build II", {Specialty::Orchestrator}},
        {"Nova", ProviderCli::Cursor, "Build II", {Specialty::Builder}},
        {"Sage", ProviderCli::OpenCode, "Research", {Specialty::Orchestrator}},
        {"Iris", ProviderCli::KiroCli, "Review", {Specialty::Orchestrator}},
        {"Vega", ProviderCli::OpenCode, "Research", {Specialty::Explorer}},
        {"Orbit", ProviderCli::Codex, "Review", {Specialty::Reviewer}},
    };
    // Must be an assertion: with a shorter cast the loop below would index past the end of the
    // agents.
    ASSERT_EQ(p.cast.agents.size(), std::size(cast));
    for (std::size_t i = 0; i < std::size(cast); ++i) {
        SCOPED_TRACE(cast[i].name);
        const FakeCast::Agent& a = p.cast.agents[i];
        EXPECT_EQ(a.name, cast[i].name);
        EXPECT_EQ(a.provider, cast[i].provider);
        // Agents store a room index; it is resolved to a name here so the table stays readable.
        EXPECT_EQ(p.cast.rooms.at(a.room), cast[i].room);
        EXPECT_EQ(a.specialties, cast[i].specialties);
    }
    EXPECT_EQ(p.cast.rooms, (std::vector<std::string>{"Build", "Build II", "Research", "Review"}));
    EXPECT_EQ(p.cast.room_managers, (std::map<std::string, std::string>{
                                        {"Build", "Atlas"}, {"Build II", "Lyra"}, {"Research", "Sage"}, {"Review", "Iris"}}));
    const std::vector<FakeCast::Link> links = {
        {"Atlas", "Forge", LinkKind::Handoff, Specialty::Planner, Specialty::Builder},
        {"Forge", "Prism", LinkKind::Handoff, Specialty::Builder, Specialty::Reviewer},
        {"Forge", "Scout", LinkKind::Collaborate, Specialty::Builder, Specialty::Explorer},
        {"Prism", "Lens", LinkKind::Collaborate, Specialty::Reviewer, Specialty::Explorer},
    };
    EXPECT_EQ(p.cast.links, links);
    // The first composer text went to Astra, and the composer was left empty.
    ASSERT_EQ(p.cast.find("Astra")->messages.size(), 1u);
    EXPECT_TRUE(p.cast.find("Astra")->messages[0].starts_with("Bring in a planner"));
    EXPECT_EQ(p.cast.find("Forge")->messages.size(), 2u);
    for (const char* silent : {"Lyra", "Sage", "Iris"}) EXPECT_TRUE(p.cast.find(silent)->messages.empty()) << silent;
    EXPECT_EQ(p.cast.composer, "");
    EXPECT_EQ(p.cast.tasks_seeded, 1);
    EXPECT_EQ(p.cast.view, core::pages::kCampus);
    // Index 0 is Astra.
    EXPECT_EQ(p.cast.selected, 0u);
    EXPECT_EQ(p.cast.find("Forge")->place, (std::pair<std::uint16_t, std::uint16_t>{9000, 12000}));
    EXPECT_EQ(p.cast.find("Lens")->place, (std::pair<std::uint16_t, std::uint16_t>{56000, 56000}));
    // Covers the empty case of `place`: the script leaves Nova without a position.
    EXPECT_FALSE(p.cast.find("Nova")->place);

    // One stage line per step, numbered 1 to 18, and none after the last.
    std::string expected;
    for (int i = 1; i <= 18; ++i) expected += "NATIVE_DEMO_STAGE " + std::to_string(i) + "\n";
    EXPECT_EQ(p.err.str(), expected);
    // Another minute of frames after the end must add no output, so the final step is neither
    // repeated nor passed.
    p.play(std::chrono::seconds(60));
    EXPECT_EQ(p.err.str(), expected);
}

TEST(NativeDemo, EachStepWaitsForItsTimeAndItsAgents) {
    Player p;
    // 19 frames, the last at 1.9 s, one frame short of the first step.
    p.play(milliseconds(1900));
    EXPECT_EQ(p.demo.demo_step, 0u);
    p.play(milliseconds(100));
    EXPECT_EQ(p.demo.demo_step, 1u);  // 2 s after the fixtures
    EXPECT_TRUE(p.demo.demo_campus_request);

    // An agent that never answers holds the script at its step.
    p.cast.unready.insert("Astra");
    p.play(std::chrono::seconds(30));
    // 30 seconds would be ample for more steps, but the script gets to step 2 and then waits for
    // Astra.
    EXPECT_EQ(p.demo.demo_step, 2u);
    p.cast.unready.clear();
    // One frame is enough once Astra is ready, because the time condition was met long ago while
    // the script was held.
    p.play(milliseconds(100));
    EXPECT_EQ(p.demo.demo_step, 3u);
}

TEST(NativeDemo, StepFourteenTypesItsSentenceThenShowsTheTaskBoard) {
    Player p;
    while (p.demo.demo_step < 14) p.play(milliseconds(100));
    // Times from here on count from the frame that reached step 14. The typing starts only after
    // the first second, so at 0.9 s nothing is shown.
    p.play(milliseconds(900));
    EXPECT_EQ(p.cast.composer, "");
    p.play(milliseconds(600));  // 1.5 s: half a second of typing
    EXPECT_EQ(p.cast.composer, "Explor");
    p.play(milliseconds(5400));  // 6.9 s: the whole sentence
    EXPECT_EQ(p.cast.composer, std::string(kDemoTypedPrompt));
    EXPECT_EQ(p.demo.demo_step, 14u);
    // The text is complete at 6.9 s but the step lasts until 9 s. On leaving it the composer is
    // emptied and the view moves to the task board.
    p.play(milliseconds(2100));  // 9 s
    EXPECT_EQ(p.demo.demo_step, 15u);
    EXPECT_EQ(p.cast.composer, "");
    EXPECT_EQ(p.cast.view, core::pages::kManagerTasks);
    // The task board is shown with no agent selected.
    EXPECT_EQ(p.cast.selected, std::nullopt);
    EXPECT_EQ(p.cast.tasks_seeded, 1);
    EXPECT_FALSE(p.demo.demo_sidebar_highlight);
    p.play(std::chrono::seconds(10));  // the campus, with the workspace's entry highlighted
    EXPECT_EQ(p.demo.demo_step, 16u);
    EXPECT_EQ(p.cast.view, core::pages::kCampus);
    EXPECT_TRUE(p.demo.demo_sidebar_highlight);
    p.play(std::chrono::seconds(10));
    EXPECT_FALSE(p.demo.demo_sidebar_highlight);
}

TEST(NativeDemo, TypedPromptByTime) {
    // The pairs fit a one-second pause followed by 12 characters a second, rounded down and capped
    // at the full 70. At 6.8 s that is 5.8 * 12 = 69.6, so 69; at 6.84 s it is 70.08, so 70.
    const std::pair<double, std::size_t> cases[] = {{0.0, 0}, {1.0, 0}, {1.5, 6}, {2.0, 12}, {6.8, 69}, {6.84, 70}, {60.0, 70}};
    for (const auto& [seconds, chars] : cases)
        EXPECT_EQ(demo_typed_prompt(seconds), std::string(kDemoTypedPrompt.substr(0, chars))) << seconds;
}

TEST(NativeDemo, RecordingReportsFrameGapsOver150Milliseconds) {
    DemoState demo;
    FakeCast cast;
    std::ostringstream err;
    const auto t = steady_clock::time_point{} + std::chrono::hours(1);
    advance_demo(demo, cast, t, true, err);
    // A gap of exactly 150 ms is still within the limit and reports nothing.
    advance_demo(demo, cast, t + milliseconds(150), true, err);
    EXPECT_EQ(err.str(), "");
    // The gap is measured from the previous frame, not from the first one: 301 - 150 = 151 ms, one
    // over the limit.
    advance_demo(demo, cast, t + milliseconds(301), true, err);
    EXPECT_EQ(err.str(), "NATIVE_DEMO_FRAME_GAP_MS 151 stage=0\n");
    // Without recording no frame is remembered.
    DemoState quiet;
    advance_demo(quiet, cast, t, false, err);
    EXPECT_FALSE(quiet.demo_last_frame_at);
}

TEST(NativeDemo, RoomFramesInTwoColumns) {
    // Even indexes go left at x = 20 and odd ones right at x = 910; every second room starts a new
    // row, 890 further down. Index 3 is column 1, row 1, hence 910, 910.
    const std::pair<std::size_t, storage::RoomFrame> cases[] = {
        {0, {20, 20, 820, 820}}, {1, {910, 20, 820, 820}}, {2, {20, 910, 820, 820}}, {3, {910, 910, 820, 820}}};
    for (const auto& [index, frame] : cases) EXPECT_EQ(demo_room_frame(index), frame) << index;
}

// Settings with more in them than the demo keeps: a second workspace, extra rooms, a frame,
// specialties, a link and an account. Each leftover would show in the seeding test's comparisons.
storage::Settings two_workspaces() {
    storage::Settings s;
    storage::Workspace w;
    w.id = storage::WorkspaceId{1};
    w.name = "KESTRELYN";
    w.directory = "/projects/kestrelyn";
    w.groups = {"Build", "Review", "Research"};
    w.group_ids = {storage::GroupId{2}, storage::GroupId{3}, storage::GroupId{4}};
    w.seats = {4, 4, 6};
    // Keyed by room index, so this frame belongs to "Review", a room the seeding drops.
    w.room_frames[1] = {1, 2, 3, 4};
    w.collaboration.specialties[storage::AgentId{9}] = {Specialty::Writer};
    w.collaboration.links.push_back(storage::Link{storage::AgentId{9}, storage::AgentId{10}});
    s.workspaces.push_back(w);
    // The same object is reused after being copied into the list, so the second workspace has the
    // first one's rooms, directory and collaboration and differs only in id and name.
    w.id = storage::WorkspaceId{20};
    w.name = "Other";
    s.workspaces.push_back(w);
    s.accounts.push_back(storage::ProviderAccount{true, 5, "Work", ProviderCli::ClaudeCode});
    return s;
}

TEST(NativeDemoFixtures, OneWorkspaceWithOneRoomAndThreeDemoAccounts) {
    storage::Settings s = two_workspaces();
    ASSERT_TRUE(seed_demo_settings(s).ok());
    ASSERT_EQ(s.workspaces.size(), 1u);
    const storage::Workspace& w = s.workspaces[0];
    EXPECT_EQ(w.id, storage::WorkspaceId{1});
    EXPECT_EQ(w.name, "Launch workspace \u00B7 DEMO");
    // The directory and the workspace id survive the seeding; the name is replaced.
    EXPECT_EQ(w.directory, "/projects/kestrelyn");
    EXPECT_EQ(w.groups, std::vector<std::string>{"Build"});
    // The first room keeps its original id 2, so ids are not renumbered when the other rooms are
    // dropped.
    EXPECT_EQ(w.group_ids, std::vector<storage::GroupId>{storage::GroupId{2}});
    EXPECT_EQ(w.seats, std::vector<std::uint64_t>{4});
    // The old frame for index 1 is gone and room 0 gets the same frame that demo_room_frame gives
    // for index 0.
    EXPECT_EQ(w.room_frames, (std::map<std::uint64_t, storage::RoomFrame>{{0, {20, 20, 820, 820}}}));
    EXPECT_EQ(w.collaboration, storage::Graph{});
    // The whole list is compared, so the account with id 5 must have been replaced, not added to.
    const std::vector<storage::ProviderAccount> accounts = {
        {false, 900, "Personal \u00B7 Demo", ProviderCli::Codex},
        {false, 901, "Studio \u00B7 Demo", ProviderCli::Codex},
        {false, 902, "Research \u00B7 Demo", ProviderCli::Codex}};
    EXPECT_EQ(s.accounts, accounts);

    // Default settings hold no workspace, so there is no room to build on and seeding has to
    // return an error.
    storage::Settings empty;
    auto refused = seed_demo_settings(empty);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "The demo needs a workspace with a room");
}

TEST(NativeDemoFixtures, ManagerStateHoldsTheFirstRoomAsItsGroup) {
    storage::Settings s = two_workspaces();
    ASSERT_TRUE(seed_demo_settings(s).ok());
    auto state = demo_manager_state(s.workspaces[0]);
    ASSERT_TRUE(state.ok()) << state.error();
    // The record holds the group id, the workspace id and the name, in that order: room 2 of
    // workspace 1.
    EXPECT_EQ(state->groups, (std::vector<manager::GroupRecord>{{2, 1, "Build"}}));
    EXPECT_TRUE(state->agents.empty());
    EXPECT_TRUE(state->managers.empty());
    EXPECT_TRUE(state->tasks.empty());
    // With the cast's records and a workspace manager the state still passes the checks.
    state->agents.push_back(demo_agent_record(5, s.workspaces[0], 0, "Astra", ProviderCli::Codex));
    // The record was asked for by room index 0; what it stores is that room's id, 2.
    EXPECT_EQ(state->agents[0].group_id, 2u);
    EXPECT_TRUE(state->agents[0].active);
    EXPECT_EQ(state->agents[0].generation, 1u);
    EXPECT_FALSE(state->agents[0].session_id);
    const plans::PlanNeighbourChecks checks;
    EXPECT_TRUE(manager::validate_manager_snapshot(*state, checks).ok());
}

TEST(NativeDemoFixtures, TheRunningTaskAndItsSteps) {
    // Workspace 1, group 2, assignee 7 and reviewer 8. The four values differ so that swapped
    // arguments would fail the checks below.
    auto task = demo_task(1, 2, 7, 8);
    ASSERT_TRUE(task.ok()) << task.error();
    EXPECT_EQ(task->id, 7001u);
    EXPECT_EQ(task->workspace_id, 1u);
    EXPECT_EQ(task->group_id, 2u);
    EXPECT_EQ(task->title, "Build the launch experience");
    EXPECT_EQ(task->state, manager::ManagedTaskState::Running);
    EXPECT_EQ(task->assignee_id, 7u);
    EXPECT_EQ(task->reviewer_id, 8u);
    EXPECT_EQ(task->attempt, 1u);
    EXPECT_EQ(task->revision, 1u);
    EXPECT_FALSE(task->result);

    const manager::TaskStepJournal journal = demo_task_journal(7);
    // The journal must carry the id of the task above, or its steps would belong to no task.
    EXPECT_EQ(journal.task_id, 7001u);
    EXPECT_EQ(journal.reported_by, 7u);
    // Equal to the task's own revision, so the journal describes the task as it currently stands.
    EXPECT_EQ(journal.declared_task_revision, 1u);
    EXPECT_FALSE(journal.claims_verified);
    using S = manager::TaskStepState;
    // Compared in order: finished steps first, then the one in progress, then the one not started,
    // with the last field rising by 1000 per step.
    const std::vector<manager::TaskStep> steps = {{"Inspect the existing design", S::Done, 1000},
                                                  {"Plan the implementation", S::Done, 2000},
                                                  {"Build responsive components", S::Done, 3000},
                                                  {"Run focused checks", S::InProgress, 4000},
                                                  {"Submit for independent review", S::NotStarted, 5000}};
    EXPECT_EQ(journal.steps, steps);
}

}  // namespace
}  // namespace vantoril::app
