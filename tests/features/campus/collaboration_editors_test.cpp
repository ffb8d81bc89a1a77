/*
 * Checks how a workspace graph and its list of desk rows turn into canvas overlay data, editor
 * state and commands, with no window drawn. Most tests build a view input, pass it through a
 * refresh or step function, and compare the resulting overlay, draft or command with exact values.
 * The editor tests depend on call order: a request, pick or draft is set first, and the next
 * refresh or step acts on it or drops it. The workspace key and revision in the input decide
 * whether a draft survives, so tests imitate a change made elsewhere by passing a new revision,
 * usually "r2". Saving never touches a live workspace here; the tests read the graph inside the
 * returned command or the error text.
 */
#include "features/campus/collaboration_editors.h"

#include <gtest/gtest.h>

#include "features/campus/campus.h"

namespace vantoril::campus {
namespace {

using S = Specialty;

// The row of the agent desk with this id.
CampusRowKey desk_row(std::uint64_t id) { return CampusRowKey::agent_desk(window::DeskId{id}); }

// Ada (agent 1, desk 11) and Bo (agent 2, desk 12) in room 5; Cy (agent 3, desk 13) in room 6.
CollaborationViewInput input_with(Graph graph, std::string revision = "r1") {
    // The subject is left unset, which suits the canvas and link panel tests; tests that need an
    // agent's card set it themselves. A draft made from this input carries "r1", so passing "r2"
    // later is enough to make it stale.
    CollaborationViewInput in;
    in.key = "local:1";
    in.graph = std::move(graph);
    in.revision = std::move(revision);
    in.candidates = {{"Ada", "Room", AgentId{1}, desk_row(11), storage::GroupId{5}}, {"Bo", "Room", AgentId{2}, desk_row(12), storage::GroupId{5}}, {"Cy", "Lab", AgentId{3}, desk_row(13), storage::GroupId{6}}};
    in.can_edit = true;
    return in;
}

// An occupant is either an agent or a terminal: with an agent id the terminal stays empty, without
// one the desk id doubles as the terminal id. So remote_desk(40, 4, "A") is agent 4 at desk 40,
// and remote_desk(1, std::nullopt, "x") is terminal 1.
workspace_net::CampusOccupant remote_desk(std::uint64_t id, std::optional<std::uint64_t> agent, std::string name) {
    workspace_net::CampusOccupant o;
    o.id = id;
    o.agent = agent;
    o.terminal = agent ? std::nullopt : std::optional<std::uint64_t>(id);
    o.name = std::move(name);
    return o;
}

// Ada and Bo share room 5; Cy sits in room 6 but is listed, Dee (agent 4) is not listed.
TEST(CollaborationOverlay, CandidateSelections) {
    Graph g;
    g.positions[AgentId{1}] = {storage::GroupId{5}, 30, 40};
    g.positions[AgentId{2}] = {storage::GroupId{6}, 1, 2};  // placed in another room
    g.positions[AgentId{3}] = {storage::GroupId{6}, 7, 8};
    // Written as Builder, Planner but expected below as "Planner + Builder", so the label has an
    // order of its own and does not follow the order written here.
    g.specialties[AgentId{2}] = storage::SpecialtySet{S::Builder, S::Planner};
    // Cy has an entry with no roles in it, while Ada has no entry at all. Neither may produce a
    // label.
    g.specialties[AgentId{3}] = storage::SpecialtySet{};
    const Link ab{AgentId{1}, AgentId{2}, "ab", LinkKind::Handoff, std::nullopt, std::nullopt};
    const Link a_out{AgentId{1}, AgentId{4}, "out", LinkKind::Handoff, std::nullopt, std::nullopt};
    const Link ba{AgentId{2}, AgentId{1}, "ba", LinkKind::Handoff, std::nullopt, std::nullopt};
    const Link bc{AgentId{2}, AgentId{3}, "bc", LinkKind::Handoff, std::nullopt, std::nullopt};
    // The order matters for the indexes checked below. bc stands at position 3 here, but a_out
    // leads to an agent without a row and is skipped in the count, which makes bc number 2.
    g.links = {ab, a_out, ba, bc};
    const LinkRule first{bc, "first", storage::RuleTrigger::Blocked, std::nullopt};
    const LinkRule second{bc, "second", storage::RuleTrigger::Approved, std::nullopt};
    const LinkRule out_rule{a_out, "out", storage::RuleTrigger::Approved, std::nullopt};
    // The rule of the skipped link comes first, so a lookup that ignored missing rows would report
    // it. The two rules of bc differ in text and trigger, which shows that the earlier one wins.
    g.rules = {out_rule, first, second};
    const std::vector<CollaborationCandidate> rows = input_with({}).candidates;

    using At = std::pair<std::uint16_t, std::uint16_t>;
    // A position counts when its group equals the group of the agent's row. Ada matches with 5 and
    // Cy with 6; Bo's row says 5 but the graph places him in 6, so his coordinates would be drawn
    // in the wrong room.
    EXPECT_EQ(collect_room_candidate_positions(rows, g),
              (std::vector<std::pair<CampusRowKey, At>>{{desk_row(11), {30, 40}}, {desk_row(13), {7, 8}}}));
    EXPECT_EQ(collect_candidate_specialty_labels(rows, g),
              (std::vector<std::pair<CampusRowKey, std::string>>{{desk_row(12), "Planner + Builder"}}));
    EXPECT_EQ(collect_other_candidate_ids(rows, AgentId{2}), (std::vector<CampusRowKey>{desk_row(11), desk_row(13)}));
    // Agent 9 has no row, so nothing is excluded and the three rows come back.
    EXPECT_EQ(collect_other_candidate_ids(rows, AgentId{9}).size(), 3u);
    // ab is 0 and ba is 1 (no rules); the link out of the room does not count; bc is 2 with its first rule.
    EXPECT_EQ(collect_routed_links_with_rules(g, rows),
              (std::vector<std::pair<std::size_t, std::string>>{{2, format_rule_trigger_label(first)}}));
    // Without rows no link has both ends on the canvas, so its rules yield nothing either.
    EXPECT_TRUE(collect_routed_links_with_rules(g, {}).empty());
}

TEST(CollaborationOverlay, LinkRowsRuleLabelsAndSpecialties) {
    Graph g;
    const Link ab{AgentId{1}, AgentId{2}, "ab", LinkKind::Handoff, S::Builder, S::Reviewer};
    // Differs from ab only in one member each: none of their rules is ab's.
    const Link ab_roleless{AgentId{1}, AgentId{2}, "ab", LinkKind::Handoff, std::nullopt, S::Reviewer};
    const Link ab_collab{AgentId{1}, AgentId{2}, "ab", LinkKind::Collaborate, S::Builder, S::Reviewer};
    const Link ab_label{AgentId{1}, AgentId{2}, "other", LinkKind::Handoff, S::Builder, S::Reviewer};
    const Link a_out{AgentId{1}, AgentId{4}, "out", LinkKind::Handoff, std::nullopt, std::nullopt};
    g.links = {ab, a_out};
    // The three near misses come before the rules of ab on purpose. A match on the agents alone,
    // or one that skipped a role, the kind or the label, would stop at a Blocked rule instead of
    // reaching g.rules[3].
    g.rules = {{ab_roleless, "x", RuleTrigger::Blocked, std::nullopt},
               {ab_collab, "x", RuleTrigger::Blocked, std::nullopt},
               {ab_label, "x", RuleTrigger::Blocked, std::nullopt},
               {ab, "first", RuleTrigger::Approved, std::nullopt},
               {ab, "second", RuleTrigger::Blocked, std::nullopt},
               {a_out, "out", RuleTrigger::Approved, std::nullopt}};
    // The 7 is the caller's index for the link and comes back unchanged beside the label; it is
    // not a position in the rule list.
    EXPECT_EQ(find_link_rule_label(ab, 7, g.rules),
              (std::optional<std::pair<std::size_t, std::string>>{{7, format_rule_trigger_label(g.rules[3])}}));
    // Direction is part of a link's identity: the same label, kind and roles from agent 2 to agent
    // 1 find no rule.
    EXPECT_FALSE(find_link_rule_label(Link{AgentId{2}, AgentId{1}, "ab", LinkKind::Handoff, S::Builder, S::Reviewer}, 0,
                                      g.rules));
    EXPECT_FALSE(find_link_rule_label(ab, 0, {}));

    const std::vector<CollaborationCandidate> rows = input_with({}).candidates;
    // Reviewer is written before Builder so that the order check further down cannot pass by
    // keeping the written order.
    g.specialties[AgentId{1}] = storage::SpecialtySet{S::Reviewer, S::Builder};
    // The last member tells whether both ends hold the roles the link names. Ada has Builder, but
    // Bo has no roles yet, so the link is still listed with false; giving him Reviewer below turns
    // it to true.
    EXPECT_EQ(describe_link_endpoints(ab, rows, g), (std::optional<OverlayLink>{{ab, desk_row(11), desk_row(12), false}}))
        << "agent 2 holds no reviewer role";
    g.specialties[AgentId{2}] = storage::SpecialtySet{S::Reviewer};
    EXPECT_EQ(describe_link_endpoints(ab, rows, g), (std::optional<OverlayLink>{{ab, desk_row(11), desk_row(12), true}}));
    EXPECT_FALSE(describe_link_endpoints(a_out, rows, g)) << "a link with a rule but an end without a row is not listed";

    const auto ada = list_agent_specialties(rows[0], g);
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->first, desk_row(11));
    EXPECT_EQ(ada->second, (std::vector<Specialty>{S::Builder, S::Reviewer})) << "in ascending code order";
    EXPECT_FALSE(list_agent_specialties(rows[2], g)) << "no entry, not listed";

    // The assembled overlay has to agree with the single lookups above: a_out drops out for want
    // of a row, ab therefore has index 0 and its first rule's label, and Ada and Bo have role sets
    // while Cy has none.
    CampusCollaborationOverlay overlay;
    build_campus_collaboration_overlay(overlay, g, rows);
    EXPECT_EQ(overlay.links.size(), 1u);
    EXPECT_EQ(overlay.rule_labels, (std::map<std::size_t, std::string>{{0, format_rule_trigger_label(g.rules[3])}}));
    EXPECT_EQ(overlay.specialty_sets.size(), 2u);
}

TEST(CollaborationOverlay, RemoteCandidates) {
    workspace_net::WorkspaceDocument doc;
    // Rooms are matched to groups by position: campus[0] goes with groups[0] and group_ids[0]. Two
    // rooms but one group id leave agent 5 in the second room without a group, so he is not
    // listed.
    doc.campus = {{remote_desk(40, 4, "A"), remote_desk(1, std::nullopt, "x")}, {remote_desk(50, 5, "B")}};
    doc.workspace.emplace();
    doc.workspace->groups = {"One"};
    doc.workspace->group_ids = {storage::GroupId{7}};
    const auto rows = collect_remote_collaboration_candidates(doc);
    ASSERT_EQ(rows.size(), 1u) << "room 1 has no group id; a terminal is no agent";
    // The row key is built from agent id 4, not from desk id 40, unlike the local rows, which use
    // desk keys.
    EXPECT_EQ(rows[0], (CollaborationCandidate{"A", "One", AgentId{4}, CampusRowKey::agent(4), storage::GroupId{7}})) << "the host's agent";
    // The empty first room still takes up position 0, so B in the second room gets group id 8. A
    // missing group name gives an empty string and keeps the row, whereas a missing group id drops
    // it.
    doc.campus = {{}, {remote_desk(50, 5, "B")}};
    doc.workspace->groups = {};
    doc.workspace->group_ids = {storage::GroupId{7}, storage::GroupId{8}};
    EXPECT_EQ(collect_remote_collaboration_candidates(doc),
              (std::vector<CollaborationCandidate>{{"B", "", AgentId{5}, CampusRowKey::agent(5), storage::GroupId{8}}}));
    doc.workspace.reset();
    EXPECT_TRUE(collect_remote_collaboration_candidates(doc).empty()) << "no workspace record, no rooms";
}

TEST(LinkDetails, RuleEditorDraftsAndSave) {
    Graph g;
    // The receiving role is Reviewer, which is what selects the default rule expected below:
    // trigger WorkReady with 3 attempts.
    g.links = {Link{storage::AgentId{1}, storage::AgentId{2}, "", LinkKind::Handoff, {}, S::Reviewer}};
    CollaborationEditors editors;
    CampusCollaborationOverlay none;
    refresh_collaboration_editor_state(editors, input_with(g), none, false);
    EXPECT_FALSE(none.selected_link) << "no details open, no link drawn as selected";
    // Asking for details only stores a request with its workspace key; the next refresh compares
    // that key with the input's and opens or drops it. Here "local:2" meets "local:1".
    request_link_details(editors, "local:2", g.links[0]);
    refresh_link_details(editors, input_with(g));
    EXPECT_FALSE(editors.details) << "a request for another workspace is dropped";
    request_link_details(editors, "local:1", g.links[0]);
    // The request for "local:1" is pending at this point, and the key is part of the question, so
    // another workspace must not see its panel as open.
    EXPECT_FALSE(link_details_is_open_for(editors, "local:2"));
    refresh_link_details(editors, input_with(g));
    ASSERT_TRUE(editors.details);
    CampusCollaborationOverlay overlay;
    refresh_collaboration_editor_state(editors, input_with(g), overlay, false);
    EXPECT_EQ(overlay.selected_link, std::optional<Link>(g.links[0])) << "the canvas draws the open link brighter";
    EXPECT_EQ(campus_overlay_from(overlay).selected_link, std::optional<Link>(g.links[0]));
    // This reference points into the optional inside editors. Do not refresh or reset the editors
    // below this line while st is still used, or it may refer to a panel that has been replaced or
    // destroyed.
    LinkDetailsState& st = *editors.details;
    EXPECT_EQ(st.draft.trigger, RuleTrigger::WorkReady) << "the default rule of a route to a reviewer";
    EXPECT_EQ(st.draft.max_attempts, std::optional<std::uint16_t>(3));

    // While the text is still a standard wording, a new trigger swaps in its own wording. Once the
    // user has typed, the trigger becomes Custom and later trigger changes leave the text alone.
    choose_rule_trigger(st.draft, RuleTrigger::Approved);
    EXPECT_EQ(st.draft.text, rule_interpretation_text(RuleTrigger::Approved));
    choose_rule_trigger(st.draft, RuleTrigger::Blocked);
    EXPECT_EQ(st.draft.text, "Escalate the blocked task to its owning manager before continuing.");
    edit_rule_text(st.draft, "Ping the lead");
    EXPECT_EQ(st.draft.trigger, RuleTrigger::Custom);
    choose_rule_trigger(st.draft, RuleTrigger::Approved);
    EXPECT_EQ(st.draft.text, "Ping the lead") << "a written wording is kept";
    set_attempt_limit(st.draft, false);
    set_attempt_limit(st.draft, true);
    EXPECT_EQ(st.draft.max_attempts, std::optional<std::uint16_t>(3));

    // The draft was opened at "r1" and the input is now at "r2". Saving is refused because the
    // command would carry a whole graph built on a view that is out of date.
    auto stale = build_rule_save_command(input_with(g, "r2"), st);
    EXPECT_EQ(stale.error(),
              "Workspace changed or editing access is unavailable. Reopen the link to edit its current rule.");
    Graph with_rules = g;
    // The revision stays "r1", so the save is allowed although the graph holds a rule the draft
    // has not seen. The rule is matched by its link and replaced; appending would leave two rules
    // for one link.
    with_rules.rules = {LinkRule{g.links[0], "old", RuleTrigger::Blocked, std::nullopt}};
    // Later edits go to a copy, which leaves the open panel's draft as it was.
    LinkDetailsState again = st;
    auto saved = build_rule_save_command(input_with(with_rules), again);
    ASSERT_TRUE(saved.ok()) << saved.error();
    ASSERT_EQ(saved->graph.rules.size(), 1u) << "the earlier rule of the link is replaced";
    EXPECT_EQ(saved->graph.rules[0].text, "Ping the lead");
    edit_rule_text(again.draft, "bad\x01");
    EXPECT_EQ(build_rule_save_command(input_with(g), again).error(),
              "Rule text must be at most 4096 bytes without control characters");

    // The rule field keeps 4096 characters, cut between characters; 4096
    // two-byte ones stay whole, and saving them is refused by the byte rule.
    std::string text(4097, 'a');
    keep_first_characters(text, kRuleTextChars);
    EXPECT_EQ(text, std::string(4096, 'a'));
    text.clear();
    // Each of these characters takes two bytes. 4097 of them are cut to 4096 characters, which is
    // 8192 bytes: within the field's character limit but twice the 4096 bytes that saving accepts.
    for (int i = 0; i < 4097; ++i) text += "\u00e9";
    keep_first_characters(text, kRuleTextChars);
    EXPECT_EQ(text.size(), 2u * 4096);
    edit_rule_text(again.draft, text);
    EXPECT_EQ(build_rule_save_command(input_with(g), again).error(),
              "Rule text must be at most 4096 bytes without control characters");
}

// A workspace that moved on: an untouched draft reloads the current rule, an
// edited one keeps its old revision (and cannot be saved), a removed link
// keeps the draft, and another workspace's key ends the panel.
TEST(LinkDetails, RefreshFollowsTheWorkspaceOnlyWhileTheDraftIsUntouched) {
    const Link link{storage::AgentId{1}, storage::AgentId{2}, "", LinkKind::Handoff, {}, {}};
    Graph before;
    before.links = {link};
    Graph after = before;
    after.rules = {LinkRule{link, "Escalate", RuleTrigger::Blocked, std::uint16_t{5}}};
    Graph gone;
    // One row per way the workspace can change while the panel is open. The last three columns
    // describe an open panel, so they are not read when open is false.
    struct Case {
        const char* name;
        bool edit;
        Graph graph;
        std::string key;
        bool open;
        std::string revision;
        RuleTrigger trigger;
        std::string save_error;
    };
    // In "link gone" the draft is untouched, yet it keeps "r1" and its default trigger because
    // there is no link to reload a rule from. Keeping the old revision is also what blocks the
    // save.
    const Case cases[] = {
        {"untouched", false, after, "local:1", true, "r2", RuleTrigger::Blocked, ""},
        {"edited", true, after, "local:1", true, "r1", RuleTrigger::Custom,
         "Workspace changed or editing access is unavailable. Reopen the link to edit its current rule."},
        {"link gone", false, gone, "local:1", true, "r1", default_route_rule(link).trigger,
         "Workspace changed or editing access is unavailable. Reopen the link to edit its current rule."},
        {"other workspace", false, after, "local:9", false, "", RuleTrigger::Custom, ""},
    };
    for (const Case& c : cases) {
        CollaborationEditors editors;
        request_link_details(editors, "local:1", link);
        refresh_link_details(editors, input_with(before));
        ASSERT_TRUE(editors.details) << c.name;
        // Editing makes the draft differ from the rule it was loaded from; that difference stops
        // the refresh below from overwriting it.
        if (c.edit) edit_rule_text(editors.details->draft, "Ask Bo first");
        CollaborationViewInput moved = input_with(c.graph, "r2");
        moved.key = c.key;
        refresh_link_details(editors, moved);
        EXPECT_EQ(editors.details.has_value(), c.open) << c.name;
        EXPECT_EQ(link_details_is_open_for(editors, "local:1"), c.open) << c.name;
        if (!editors.details) continue;
        EXPECT_EQ(editors.details->revision, c.revision) << c.name;
        EXPECT_EQ(editors.details->draft.trigger, c.trigger) << c.name;
        // The editable check and the save must agree, otherwise the panel would offer editing that
        // can only end in an error.
        EXPECT_EQ(link_details_editable(*editors.details, moved), c.save_error.empty()) << c.name;
        auto saved = build_rule_save_command(moved, *editors.details);
        if (c.save_error.empty()) {
            ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error();
            EXPECT_EQ(saved->expected_revision, "r2");
            // An untouched draft that has reloaded writes back the same rule, including its text
            // and its limit of 5 attempts, so saving without a change loses nothing.
            EXPECT_EQ(saved->graph.rules, after.rules) << c.name;
        } else {
            EXPECT_EQ(saved.error(), c.save_error) << c.name;
        }
    }

    // A link removed while the panel kept up with the workspace.
    LinkDetailsState state{"local:1", "r2", default_route_rule(link), default_route_rule(link), {}};
    // The state is built by hand with the input's key and revision, so the revision check passes
    // and the lookup of the link itself has to fail. Through a refresh the draft would have
    // stopped at "r1" and shown the other error.
    EXPECT_EQ(build_rule_save_command(input_with(gone, "r2"), state).error(), "This link no longer exists.");
    // A request for a link the graph does not hold opens nothing.
    CollaborationEditors editors;
    // The graph holds the link from 1 to 2, so the one from 2 to 1 counts as a different link.
    const Link reversed{storage::AgentId{2}, storage::AgentId{1}, "", LinkKind::Handoff, {}, {}};
    request_link_details(editors, "local:1", reversed);
    refresh_link_details(editors, input_with(before));
    EXPECT_FALSE(editors.details);
    // The failed request is also used up; if it stayed pending, the panel would still count as
    // open.
    EXPECT_FALSE(link_details_is_open_for(editors, "local:1"));
}

TEST(RouteBuilder, TheBannerIsDrawnOnlyForALiveBuilderAndItsCancelLeavesNoRouteFields) {
    CollaborationViewInput card = input_with(Graph{});
    card.subject = AgentId{1};
    CollaborationEditors editors;
    int banners = 0;
    // Counting calls shows whether the banner was asked for at all, and it leaves the builder in
    // place, unlike the cancelling callback further down.
    auto count = [&](CollaborationEditors&) { ++banners; };

    editors.builder = start_route_builder(RouteForm{}, card);
    CampusCollaborationOverlay stale;
    // The builder comes from "r1" and the input is "r2", so the refresh has to end it before it
    // reaches the banner callback. In the other order a cancelled route would flash its banner
    // once more.
    refresh_collaboration_editor_state(editors, input_with(Graph{}, "r2"), stale, false, count);
    EXPECT_EQ(banners, 0) << "a builder ended by another revision draws no banner";
    EXPECT_FALSE(editors.builder);

    editors.builder = start_route_builder(RouteForm{}, card);
    CampusCollaborationOverlay kept;
    refresh_collaboration_editor_state(editors, input_with(Graph{}), kept, false, count);
    EXPECT_EQ(banners, 1);
    EXPECT_EQ(kept.route_collaborate, true);
    EXPECT_TRUE(kept.route_receive.has_value());

    CampusCollaborationOverlay cancelled;
    // Stands in for rows that the caller has put in the overlay before the refresh; cancelling a
    // route must not clear them.
    cancelled.row_ids = {desk_row(12)};
    // The callback removes the builder in the middle of the refresh. The route fields have to
    // reflect the state after it returns, because values taken from the builder beforehand would
    // keep the canvas in picking mode.
    refresh_collaboration_editor_state(editors, input_with(Graph{}), cancelled, false,
                                       [](CollaborationEditors& e) { e.builder.reset(); });
    EXPECT_FALSE(editors.builder) << "\"Cancel link\" removed it";
    EXPECT_FALSE(cancelled.route_receive.has_value()) << "the canvas is not left picking";
    EXPECT_TRUE(cancelled.route_target_ids.empty());
    EXPECT_EQ(cancelled.row_ids, (std::set<CampusRowKey>{desk_row(12)})) << "desks stay draggable";
    EXPECT_EQ(cancelled.key, std::optional<std::string>("local:1"));
}

TEST(RouteBuilder, DirectionsTargetsAndEdits) {
    Graph g;
    // The role counts steer the picker: Bo has two roles, so a choice is needed, while Cy has one
    // that can be used without asking.
    g.specialties[storage::AgentId{1}] = {S::Builder};
    g.specialties[storage::AgentId{2}] = {S::Reviewer, S::Writer};
    g.specialties[storage::AgentId{3}] = {S::Planner};
    CollaborationViewInput card = input_with(g);
    card.subject = AgentId{1};
    CollaborationEditors editors;
    RouteForm form{"  Plan review ", std::nullopt, RouteDirection::Receive, S::Builder};
    editors.builder = start_route_builder(form, card);

    CampusCollaborationOverlay overlay;
    refresh_collaboration_editor_state(editors, input_with(g), overlay, false);
    EXPECT_EQ(overlay.route_source, desk_row(11));
    // Ada is the source of the route, so her row is left out of the possible targets.
    EXPECT_EQ(overlay.route_target_ids, (std::set<CampusRowKey>{desk_row(12), desk_row(13)}));
    EXPECT_EQ(overlay.route_receive, std::optional<bool>(true));

    editors.canvas_pick = desk_row(11);
    auto step = step_route_destination_picker(editors, input_with(g), std::nullopt, false, false);
    EXPECT_FALSE(step.command) << "the source's own row";
    EXPECT_FALSE(editors.builder->target);

    editors.canvas_pick = desk_row(12);
    step = step_route_destination_picker(editors, input_with(g), std::nullopt, false, false);
    EXPECT_TRUE(step.ask_role) << "two roles: the window asks";
    // No new desk is clicked here; the target from the step before is still known and only the
    // role was missing.
    step = step_route_destination_picker(editors, input_with(g), std::optional<S>(S::Writer), false, false);
    ASSERT_TRUE(step.command);
    // made refers into step.command, so it must not be used once step is assigned again further
    // down.
    const Graph& made = std::get<GraphCommand>(*step.command).graph;
    ASSERT_EQ(made.links.size(), 1u);
    EXPECT_EQ(made.links[0], (Link{storage::AgentId{2}, storage::AgentId{1}, "Plan review", LinkKind::Handoff, S::Writer, S::Builder}))
        << "receive: a handoff from the target, the label trimmed";
    EXPECT_FALSE(editors.builder);

    // One role: connected at once with it; Escape ends a builder.
    editors.builder = start_route_builder(RouteForm{}, card);
    // Cy's single role, Planner, makes the first step return a command, with no question in
    // between.
    editors.canvas_pick = desk_row(13);
    step = step_route_destination_picker(editors, input_with(g), std::nullopt, false, false);
    ASSERT_TRUE(step.command);
    EXPECT_EQ(std::get<GraphCommand>(*step.command).graph.links[0].to_role, std::optional<S>(S::Planner));
    editors.builder = start_route_builder(RouteForm{}, card);
    // The last argument is true here, which stands for Escape and ends the live builder even
    // though key and revision still match.
    refresh_collaboration_editor_state(editors, input_with(g), overlay, true);
    EXPECT_FALSE(editors.builder);

    // Editing a link keeps its rule on the edited link.
    Graph linked = g;
    linked.links = {Link{storage::AgentId{1}, storage::AgentId{3}, "", LinkKind::Handoff, {}, {}}};
    linked.rules = {LinkRule{linked.links[0], "keep", RuleTrigger::Approved, std::nullopt}};
    // The form made from an existing link hands that link to the builder as edited_link, so
    // applying replaces the link instead of adding a second one.
    RouteBuilderState b = start_route_builder(edit_form_for(linked.links[0], AgentId{1}), card);
    b.label = "renamed";
    b.target = AgentId{3};
    ASSERT_TRUE(apply_route_to_graph(linked, b, AgentId{1}, card.candidates).ok());
    ASSERT_EQ(linked.links.size(), 1u);
    // Rules find their link by comparing the whole link, label included. Renaming the link without
    // updating the copy inside the rule would leave the rule attached to nothing.
    EXPECT_EQ(linked.rules[0].link, linked.links[0]);
    EXPECT_EQ(linked.rules[0].text, "keep");
    // Without edited_link the same values count as a new route, and the graph already holds the
    // renamed one, so it is refused as a duplicate.
    b.edited_link.reset();
    EXPECT_EQ(apply_route_to_graph(linked, b, AgentId{1}, card.candidates).error(), "This role-to-role route already exists");
}

TEST(RouteBuilder, HandOffsAreTakenOnceAndANewRouteDropsAStaleClick) {
    Graph g;
    g.specialties[storage::AgentId{3}] = {S::Planner};
    g.links = {Link{storage::AgentId{1}, storage::AgentId{2}, "", LinkKind::Handoff, {}, {}}};
    CollaborationViewInput card = input_with(g);
    card.subject = AgentId{1};
    CollaborationEditors editors;
    request_link_details(editors, "local:1", g.links[0]);
    EXPECT_TRUE(peek_link_selection_request(editors)) << "a peek leaves it";
    // A request that has not been refreshed into a panel yet already counts as open for its
    // workspace.
    EXPECT_TRUE(link_details_is_open_for(editors, "local:1"));
    EXPECT_TRUE(take_link_selection_request(editors));
    EXPECT_FALSE(take_link_selection_request(editors)) << "taken once";

    // The order is the point here: the desk is handed over before the route draft opens. If
    // opening did not discard it, the new route would connect to Cy without a click from the user.
    hand_agent_to_route_picker(editors, desk_row(13));
    open_route_draft(editors, RouteForm{}, card);
    ASSERT_TRUE(editors.builder);
    EXPECT_FALSE(take_route_destination_handoff(editors)) << "the click before the route was started";
    const auto step = step_route_destination_picker(editors, input_with(g), std::nullopt, false, false);
    EXPECT_FALSE(step.command);
    EXPECT_TRUE(editors.builder) << "nothing picked yet";

    // Handed over after the draft opened, the same desk is accepted, and Cy's one role lets the
    // step finish at once.
    hand_agent_to_route_picker(editors, desk_row(13));
    EXPECT_TRUE(step_route_destination_picker(editors, input_with(g), std::nullopt, false, false).command);
    EXPECT_FALSE(editors.builder) << "applied: the picker closes the draft";
    EXPECT_FALSE(take_route_destination_handoff(editors));
}

TEST(RouteBuilder, EditFormSeenFromTheDestination) {
    const Link handoff{storage::AgentId{2}, storage::AgentId{1}, "x", LinkKind::Handoff, S::Writer, S::Builder};
    // The link runs from agent 2 to agent 1. Seen from agent 1 it is received, and the form's
    // source role is the role of the agent viewing it, here the link's to_role Builder.
    const RouteForm form = edit_form_for(handoff, AgentId{1});
    EXPECT_EQ(form.direction, RouteDirection::Receive);
    EXPECT_EQ(form.source_role, std::optional<S>(S::Builder));
    EXPECT_EQ(edit_form_for(handoff, AgentId{2}).direction, RouteDirection::HandOff);
}

// The route name keeps its first 100 characters, never part of one; 100
// two-byte characters stay whole and are then refused by the label rule.
TEST(RouteBuilder, RouteNameHoldsOneHundredCharacters) {
    struct Case {
        std::string label, kept;
    } cases[] = {
        {std::string(100, 'a'), std::string(100, 'a')},
        {std::string(101, 'a'), std::string(100, 'a')},
        {std::string(99, 'a') + "\u00e9\u00e9", std::string(99, 'a') + "\u00e9"},
        {[] { std::string s; for (int i = 0; i < 101; ++i) s += "\u00e9"; return s; }(),
         [] { std::string s; for (int i = 0; i < 100; ++i) s += "\u00e9"; return s; }()},
        {"", ""},
    };
    // In the third case 99 letters and two accented characters make 101 characters in 103 bytes.
    // The result is 100 characters in 101 bytes; a cut at 100 bytes would split the accented
    // character.
    for (Case& c : cases) {
        std::string label = c.label;
        limit_route_label(label);
        EXPECT_EQ(label, c.kept) << c.label.size();
    }
    RouteBuilderState b;
    b.target = AgentId{2};
    // 100 characters of two bytes each make 200 bytes, so the character limit passes and the
    // 100-byte label rule refuses. The graph must stay empty after the error.
    for (int i = 0; i < 100; ++i) b.label += "\u00e9";
    Graph g;
    EXPECT_EQ(apply_route_to_graph(g, b, AgentId{1}, input_with({}).candidates).error(),
              "Link labels must be at most 100 bytes without control characters");
    EXPECT_TRUE(g.links.empty());
}

TEST(AgentCard, DraftPendingAndRollback) {
    Graph g;
    CollaborationViewInput in = input_with(g);
    in.subject = AgentId{1};
    // The state starts from the workspace's own revision and graph with nothing pending, so the
    // first toggle is the only difference to send.
    AgentCardCollaborationState state{in.revision, g, std::nullopt, 0.0, {}};
    toggle_draft_role(state.draft, AgentId{1}, S::Planner);
    auto cmd = card_command(state, in, 1.0);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(std::get<SpecialtiesCommand>(*cmd).roles, (SpecialtySet{S::Planner}));
    // This toggle stays in the draft while the first command is pending. It is neither sent nor
    // lost, and goes out after the confirmation below.
    toggle_draft_role(state.draft, AgentId{1}, S::Writer);
    EXPECT_FALSE(card_command(state, in, 2.0)) << "one command at a time";

    // Confirmed: the workspace now holds the pending graph; the later toggle is sent next.
    Graph confirmed = g;
    confirmed.specialties[storage::AgentId{1}] = {S::Planner};
    CollaborationViewInput after = input_with(confirmed, "r2");
    after.subject = AgentId{1};
    // The graph now equals the pending one, which clears the pending command. The draft keeps
    // Writer, because replacing it with the confirmed graph would undo the second toggle.
    refresh_card_state(state, after, 3.0);
    EXPECT_FALSE(state.pending);
    cmd = card_command(state, after, 3.0);
    ASSERT_TRUE(cmd);
    // The command carries the agent's complete set of roles, not just the one that changed.
    EXPECT_EQ(std::get<SpecialtiesCommand>(*cmd).roles, (SpecialtySet{S::Planner, S::Writer}));

    // Never confirmed: rolled back after 10 seconds with the message.
    refresh_card_state(state, after, 14.0);
    EXPECT_FALSE(state.pending);
    EXPECT_EQ(state.draft, confirmed);
    EXPECT_EQ(state.message, "Changes were not confirmed. Check the command result and try again.");

    // Removing a link sends the whole graph without it and its rules.
    Graph linked = confirmed;
    linked.links = {Link{storage::AgentId{1}, storage::AgentId{2}, "", LinkKind::Handoff, {}, {}}};
    linked.rules = {LinkRule{linked.links[0], "t", RuleTrigger::Approved, std::nullopt}};
    CollaborationViewInput with_link = input_with(linked, "r3");
    with_link.subject = AgentId{1};
    // With no command pending and no unsent change, the draft takes over the "r3" graph. It needs
    // the link from there, or the removal below would have nothing to remove.
    refresh_card_state(state, with_link, 15.0);
    RouteForm form = edit_form_for(linked.links[0], AgentId{1});
    // The form was editing this very link, so it is reset along with the removal and does not go
    // on pointing to a link that is gone.
    remove_draft_link(state.draft, linked.links[0], form);
    EXPECT_EQ(form, RouteForm{});
    cmd = card_command(state, with_link, 15.0);
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(std::get<GraphCommand>(*cmd).graph.links.empty());
    EXPECT_TRUE(std::get<GraphCommand>(*cmd).graph.rules.empty());

    // Toggling the last role off removes the entry.
    Graph one;
    // The first toggle creates the entry for agent 4 and the second must erase it, not leave an
    // empty set behind.
    toggle_draft_role(one, AgentId{4}, S::Watcher);
    toggle_draft_role(one, AgentId{4}, S::Watcher);
    EXPECT_FALSE(one.specialties.contains(storage::AgentId{4}));
}

TEST(CollaborationLabels, ShortenWithEllipsis) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    // The limit counts characters, and the ellipsis uses up one of them: ten letters at limit 9
    // become eight letters and the ellipsis, at 1 just the ellipsis, at 0 nothing.
    const std::string ten = "abcdefghij";
    std::string four_byte;
    // Three characters of four bytes each are 12 bytes but fit a limit of 3. At 2, one stays whole
    // before the ellipsis, so no character is cut in its middle.
    for (int i = 0; i < 3; ++i) four_byte += "\U0001F600";
    for (const Case& c : std::vector<Case>{{ten, 10, ten},
                                           {ten, 9, "abcdefgh\u2026"},
                                           {ten, 1, "\u2026"},
                                           {ten, 0, ""},
                                           {four_byte, 3, four_byte},
                                           {four_byte, 2, "\U0001F600\u2026"},
                                           {"", 0, ""}})
        EXPECT_EQ(shorten_with_ellipsis(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(CollaborationLabels, AgentWrittenLabelsShowTheirAuthor) {
    Graph g;
    g.links = {Link{storage::AgentId{1}, storage::AgentId{2}, "pair", LinkKind::Collaborate, {}, {}}, Link{storage::AgentId{1}, storage::AgentId{3}, "mine", LinkKind::Collaborate, {}, {}}};
    CollaborationViewInput in = input_with(g);
    // Only the first link has an author entry. Its agent id is turned into the name Bo through the
    // candidate rows, and the link without an entry shows its plain label.
    in.authors = {{g.links[0], AgentId{2}}};
    EXPECT_EQ(label_with_author(in, g.links[0]), "pair \u00b7 by Bo");
    EXPECT_EQ(label_with_author(in, g.links[1]), "mine");
}

}  // namespace
}  // namespace vantoril::campus
