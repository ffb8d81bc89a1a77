/*
 * Pins down the rules of a collaboration graph: which graphs validate, which edits are refused and
 * with which message, when two links are one route, and how the graph reads as text and as JSON.
 * The helper link() supplies the links the graph tests feed in. Some cases hold two faults at once
 * to fix which message wins, so the order of the checks is itself under test. Where a test applies
 * steps in turn to one graph, later steps rely on what earlier ones left there.
 */
#include "collaboration/collaboration_graph.h"

#include <gtest/gtest.h>

#include "json/record.h"
#include "storage/settings_json.h"
#include "support/json_text.h"

namespace vantoril::campus {
namespace {

using S = Specialty;
constexpr auto Collab = LinkKind::Collaborate;
constexpr auto Handoff = LinkKind::Handoff;

// The label comes last here, though Link stores it third, so that a case can leave it out. With
// only two ids the result is a Collaborate link with no roles and an empty label.
Link link(std::uint64_t from, std::uint64_t to, LinkKind kind = Collab, std::optional<S> from_role = {},
          std::optional<S> to_role = {}, std::string label = {}) {
    return Link{AgentId{from}, AgentId{to}, std::move(label), kind, from_role, to_role};
}

// Membership test that accepts any agent, so a validation case can fail only for the fault it was
// built with.
bool everyone(AgentId) { return true; }

TEST(CollaborationGraph, SpecialtiesAndPlacementsKeepTheirLimits) {
    storage::Graph graph;
    for (std::uint64_t n = 1; n <= kMaxGraphAgents; ++n) {
        ASSERT_TRUE(set_agent_specialties(graph, storage::AgentId{n}, {storage::Specialty::Builder}, true).ok());
        ASSERT_TRUE(set_agent_placement(graph, storage::AgentId{n}, {storage::GroupId{1}, 0, 0}, true).ok());
    }
    // Agents 1 to 512 fill the graph, so 600 would be a new entry. The limit counts entries and
    // does not look at how large the id is.
    EXPECT_EQ(set_agent_specialties(graph, storage::AgentId{600}, {storage::Specialty::Builder}, true).error(),
              "Limit: 512 specialty entries per workspace");
    EXPECT_EQ(set_agent_placement(graph, storage::AgentId{600}, {storage::GroupId{1}, 0, 0}, true).error(), "Limit: 512 agent placements per workspace");
    EXPECT_TRUE(set_agent_specialties(graph, storage::AgentId{5}, {storage::Specialty::Writer}, true).ok()) << "replacing is allowed";
    EXPECT_TRUE(set_agent_placement(graph, storage::AgentId{5}, {storage::GroupId{2}, 9, 9}, true).ok());
    // Agent 600 has no entry, so this also shows that removing an absent entry succeeds, and that
    // a full graph does not refuse it.
    EXPECT_TRUE(set_agent_specialties(graph, storage::AgentId{600}, {}, true).ok()) << "an empty set removes, never adds";
    EXPECT_EQ(graph.specialties.size(), kMaxGraphAgents);
    EXPECT_EQ(set_agent_specialties(graph, storage::AgentId{5}, {}, false).error(), "Selected agent is not in this workspace");
    EXPECT_EQ(set_agent_placement(graph, storage::AgentId{5}, {storage::GroupId{1}, 0, 0}, false).error(), "Placement target is not in this workspace room");
    EXPECT_EQ(graph.positions.at(storage::AgentId{5}), (storage::Placement{storage::GroupId{2}, 9, 9})) << "a refusal changes nothing";
}

// Validation: one case per refusal, with the graph that provokes it.
TEST(CollaborationGraph, ValidationRefusesInItsOrder) {
    // Each case starts from an empty graph, which build fills. The whole message is compared, so a
    // case also fails when another check refuses first.
    struct Case {
        const char* name;
        std::function<void(Graph&)> build;
        std::string expected;  // "" passes
    };
    const std::string dup = "This role-to-role route already exists";
    const std::string rule_route = "Rule must identify one current unique route";
    // Copies the link into the rule, since a rule names its link by value. Without a max argument
    // the attempt limit stays unset, which validation accepts.
    auto rule = [](Link l, std::string text = "t", std::optional<std::uint16_t> max = {}) {
        return LinkRule{l, std::move(text), RuleTrigger::Approved, max};
    };
    const std::vector<Case> cases = {
        {"1024 links pass",
         [](Graph& g) {
             // The targets run from 2 to 1025, so no two links share a route and only the number
             // of links is tested.
             for (std::uint64_t i = 0; i < 1024; ++i) g.links.push_back(link(1, 2 + i));
         },
         ""},
        {"1025 links fail",
         [](Graph& g) {
             for (std::uint64_t i = 0; i < 1025; ++i) g.links.push_back(link(1, 2 + i));
         },
         "Limit: 512 agents and 1024 collaboration links per workspace"},
        {"513 specialty entries fail",
         [](Graph& g) {
             // Specialties, placements and links are counted separately but share one message.
             // Here 513 specialty entries alone go over the limit of 512.
             for (std::uint64_t i = 1; i <= 513; ++i) g.specialties[storage::AgentId{i}] = {S::Builder};
         },
         "Limit: 512 agents and 1024 collaboration links per workspace"},
        {"513 placements fail",
         [](Graph& g) {
             for (std::uint64_t i = 1; i <= 513; ++i) g.positions[storage::AgentId{i}] = {storage::GroupId{1}, 0, 0};
         },
         "Limit: 512 agents and 1024 collaboration links per workspace"},
        {"rule texts of 65536 bytes pass",
         [&](Graph& g) {
             // 16 texts of 4096 bytes make 65536, exactly 64 KiB, so both the limit on one text
             // and the limit on the total are met to the byte.
             for (std::uint64_t i = 0; i < 16; ++i) {
                 g.links.push_back(link(1, 2 + i, Handoff));
                 g.rules.push_back(rule(g.links.back(), std::string(4096, 'a')));
             }
         },
         ""},
        {"rule texts of 65537 bytes fail",
         [&](Graph& g) {
             // The 17th text holds a single byte, so the total is 16 * 4096 + 1 = 65537. No single
             // text is too long, which leaves the total as the only reason to refuse.
             for (std::uint64_t i = 0; i < 17; ++i) {
                 g.links.push_back(link(1, 2 + i, Handoff));
                 g.rules.push_back(rule(g.links.back(), std::string(i == 16 ? 1 : 4096, 'a')));
             }
         },
         "Total route rule text exceeds 64 KiB"},
        {"more rules than links",
         [&](Graph& g) {
             // Two rules against one link are caught by the count. The same pair of rules with a
             // second link present gets past the count and fails on the route instead, as a later
             // case shows.
             g.links.push_back(link(1, 2, Handoff));
             g.rules = {rule(g.links[0]), rule(g.links[0])};
         },
         "Each route can have one rule"},
        {"rule whose label differs",
         [&](Graph& g) {
             // Finding the link of a rule takes the label into account, unlike
             // same_collaboration_route, which ignores it. Renaming a link without its rule
             // therefore leaves a graph that is refused.
             g.links.push_back(link(1, 2, Handoff, {}, {}, "a"));
             g.rules.push_back(rule(link(1, 2, Handoff, {}, {}, "b")));
         },
         rule_route},
        {"two rules for one link",
         [&](Graph& g) {
             // The second link brings the count to two rules for two links, so the check for one
             // rule per link is reached.
             g.links = {link(1, 2, Handoff), link(3, 4, Handoff)};
             g.rules = {rule(g.links[0]), rule(g.links[0])};
         },
         rule_route},
        {"rule text of 4096 bytes with tab and line feed",
         [&](Graph& g) {
             // Four bytes of "a\tb\n" and 4092 letters make 4096, the longest text allowed. Tab
             // and line feed count toward the length but are not refused as control characters.
             g.links.push_back(link(1, 2, Handoff));
             g.rules.push_back(rule(g.links[0], "a\tb\n" + std::string(4092, 'c')));
         },
         ""},
        {"rule text with carriage return",
         [&](Graph& g) {
             g.links.push_back(link(1, 2, Handoff));
             g.rules.push_back(rule(g.links[0], "a\rb"));
         },
         "Rule text must be at most 4096 bytes without control characters"},
        {"rule text with U+0085",
         [&](Graph& g) {
             // U+0085 is a control character above the ASCII range and takes two bytes in UTF-8,
             // so a check that looked only for single bytes below 0x20 would let it through.
             g.links.push_back(link(1, 2, Handoff));
             g.rules.push_back(rule(g.links[0], "a\u0085b"));
         },
         "Rule text must be at most 4096 bytes without control characters"},
        {"rule text of 4097 bytes",
         [&](Graph& g) {
             g.links.push_back(link(1, 2, Handoff));
             g.rules.push_back(rule(g.links[0], std::string(4097, 'a')));
         },
         "Rule text must be at most 4096 bytes without control characters"},
        {"attempt limit 0",
         [&](Graph& g) {
             g.links.push_back(link(1, 2, Handoff));
             g.rules.push_back(rule(g.links[0], "t", 0));
         },
         "Attempt limit must be between 1 and 100"},
        {"attempt limit 101",
         [&](Graph& g) {
             g.links.push_back(link(1, 2, Handoff));
             g.rules.push_back(rule(g.links[0], "t", 101));
         },
         "Attempt limit must be between 1 and 100"},
        {"attempt limits 1 and 100",
         [&](Graph& g) {
             // Both ends of the range are allowed; 0 and 101 in the cases before are the nearest
             // values outside it.
             g.links = {link(1, 2, Handoff), link(1, 3, Handoff)};
             g.rules = {rule(g.links[0], "t", 1), rule(g.links[1], "t", 100)};
         },
         ""},
        {"same agent at both ends", [](Graph& g) { g.links.push_back(link(4, 4)); },
         "Choose two different agents; combine specialties on a single agent instead"},
        {"label with a tab", [](Graph& g) { g.links.push_back(link(1, 2, Collab, {}, {}, "a\tb")); },
         "Link labels must be at most 100 bytes without control characters"},
        {"label of 100 bytes of two-byte characters",
         [](Graph& g) {
             // 50 characters of two bytes each make 100 bytes. The limit is on bytes, not
             // characters, and the bytes above 0x7F must not be taken for control characters.
             std::string label;
             for (int i = 0; i < 50; ++i) label += "\u00e9";
             g.links.push_back(link(1, 2, Collab, {}, {}, label));
         },
         ""},
        {"label of 101 bytes", [](Graph& g) { g.links.push_back(link(1, 2, Collab, {}, {}, std::string(101, 'a'))); },
         "Link labels must be at most 100 bytes without control characters"},
        {"role-less collaborate links both ways", [](Graph& g) { g.links = {link(7, 9), link(9, 7)}; }, ""},
        {"role collaborate links both ways",
         [](Graph& g) {
             // Agent 7 is the Builder and agent 9 the Reviewer in both links, so swapping the ends
             // gives the same route. The case before shows that validation lets the same pair pass
             // when neither link has a role.
             g.links = {link(7, 9, Collab, S::Builder, S::Reviewer), link(9, 7, Collab, S::Reviewer, S::Builder)};
         },
         dup},
        {"handoff links both ways",
         [](Graph& g) {
             // A handoff has a direction, so the reversed link is a second route even though the
             // roles match.
             g.links = {link(7, 9, Handoff, S::Builder, S::Builder), link(9, 7, Handoff, S::Builder, S::Builder)};
         },
         ""},
        {"links differing only in label",
         [](Graph& g) { g.links = {link(7, 9, Handoff, {}, {}, "a"), link(7, 9, Handoff, {}, {}, "b")}; }, dup},
        {"a specialty entry holding an empty set is kept", [](Graph& g) { g.specialties[storage::AgentId{3}] = {}; }, ""},
        {"rules of two stored links with one route",
         [&](Graph& g) {
             // These two links pass validation on their own, but they are one route, so a rule for
             // either would match both and could not tell which it belongs to.
             g.links = {link(7, 9), link(9, 7)};
             g.rules = {rule(g.links[0]), rule(g.links[1])};
         },
         rule_route},
        {"the rule check comes before the link checks",
         [&](Graph& g) {
             // This graph has two faults, a link from agent 4 to itself and an attempt limit of 0.
             // The message about the rule shows that rules are checked before links.
             g.links = {link(4, 4, Handoff)};
             g.rules = {rule(g.links[0], "t", 0)};
         },
         "Attempt limit must be between 1 and 100"},
    };
    for (const Case& c : cases) {
        Graph g;
        c.build(g);
        // The null pointer means there is no earlier graph to compare with, so membership is
        // tested for the entries present; everyone() lets them through.
        auto result = validate_collaboration_graph(g, nullptr, everyone);
        EXPECT_EQ(result.ok() ? std::string() : result.error(), c.expected) << c.name;
    }
}

TEST(CollaborationGraph, MembershipIsTestedOnlyForChangedEntries) {
    Graph previous;
    previous.specialties[storage::AgentId{5}] = {S::Builder};
    previous.positions[storage::AgentId{5}] = {storage::GroupId{1}, 2, 3};
    previous.links = {link(5, 6)};
    // Stands for a workspace that the agents have left. Whatever still passes with this predicate
    // passes because it is unchanged.
    auto nobody = [](AgentId) { return false; };
    EXPECT_TRUE(validate_collaboration_graph(previous, &previous, nobody).ok()) << "agent 5 left; unchanged entries pass";
    // Without an earlier graph the entries count as new. Specialties, placements and links would
    // all be refused here, and the message shows that specialties come first.
    EXPECT_EQ(validate_collaboration_graph(previous, nullptr, nobody).error(), "Specialty target is not in this workspace");
    Graph changed = previous;
    changed.specialties[storage::AgentId{5}] = {S::Writer};
    EXPECT_EQ(validate_collaboration_graph(changed, &previous, nobody).error(), "Specialty target is not in this workspace");
    changed = previous;
    // Only y moves, from 3 to 4. One changed coordinate is enough to have the agent's membership
    // tested again.
    changed.positions[storage::AgentId{5}] = {storage::GroupId{1}, 2, 4};
    EXPECT_EQ(validate_collaboration_graph(changed, &previous, nobody).error(), "Placement target is not in this workspace");
    changed = previous;
    // The label is part of what counts as a change, although it plays no part in the route.
    // Renaming a link therefore needs both agents to be members.
    changed.links[0].label = "x";
    EXPECT_EQ(validate_collaboration_graph(changed, &previous, nobody).error(),
              "Both linked agents must belong to this workspace");
}

TEST(CollaborationGraph, AddLinkChecksInOrder) {
    Graph g;
    // The roles must be assigned before the first link is added, because a link that names a role
    // its agent does not hold is refused.
    g.specialties[storage::AgentId{7}] = {S::Builder};
    g.specialties[storage::AgentId{9}] = {S::Reviewer};
    ASSERT_TRUE(add_collaboration_link(g, link(7, 9, Collab, S::Builder, S::Reviewer), true, true).ok());
    // from_in and to_in tell the call whether each end belongs to the workspace; the function
    // takes the answers instead of a predicate.
    struct Case {
        Link link;
        bool from_in = true, to_in = true;
        std::string expected;
    };
    // The cases run in turn on one graph, and accepted links stay in it. The handoff 9 to 7 is
    // accepted beside the Collaborate link 7 to 9 because the kinds differ. The last case is a
    // duplicate only because the case before it added 1 to 2. Unlike validation, adding refuses
    // the reversed link even without roles.
    const std::vector<Case> cases = {
        {link(1, 2), true, false, "Both linked agents must belong to this workspace"},
        {link(3, 3), true, true, "Choose two different agents; combine specialties on a single agent instead"},
        {link(1, 2, Collab, {}, {}, "a\nb"), true, true, "Link labels must be at most 100 bytes without control characters"},
        {link(7, 9, Collab, S::Writer), true, true, "Assign each selected specialty before creating its route"},
        {link(9, 7, Collab, S::Reviewer, S::Builder), true, true, "This role-to-role route already exists"},
        {link(9, 7, Handoff, S::Reviewer, S::Builder), true, true, ""},
        {link(1, 2), true, true, ""},
        {link(2, 1), true, true, "This role-to-role route already exists"},
    };
    for (const Case& c : cases) {
        // The copy is taken for each case because accepted cases change the graph. A refused link
        // must leave links, rules and the rest as they were.
        const Graph before = g;
        auto added = add_collaboration_link(g, c.link, c.from_in, c.to_in);
        EXPECT_EQ(added.ok() ? std::string() : added.error(), c.expected) << c.link.from << "->" << c.link.to;
        if (!added) {
            EXPECT_EQ(g, before);
        }
    }
    Graph full;
    // The links are pushed straight into the vector, which skips the checks of the add function.
    // The targets run from 100 to 1122, so the link 2 to 3 added next is a new route.
    for (std::uint64_t i = 0; i < 1023; ++i) full.links.push_back(link(1, 100 + i));
    EXPECT_TRUE(add_collaboration_link(full, link(2, 3), true, true).ok()) << "the 1024th";
    EXPECT_EQ(add_collaboration_link(full, link(2, 3), true, true).error(),
              "Limit: 1024 collaboration links per workspace")
        << "the limit comes before the duplicate";
}

TEST(CollaborationGraph, RemoveRouteIgnoresLabelAndDropsItsRules) {
    Graph g;
    g.links = {link(1, 2, Handoff, {}, {}, "nightly"), link(3, 4)};
    // The rule holds a copy of the link with its label "nightly", while the removal below names
    // the route without a label. The rule has to go as well, or it would point at a link that no
    // longer exists.
    g.rules = {LinkRule{g.links[0], "t", RuleTrigger::Blocked, std::nullopt}};
    // The call returns the stored link, not the one passed in, so the caller gets back the label
    // it did not give.
    auto removed = remove_collaboration_link(g, link(1, 2, Handoff));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed->label, "nightly");
    EXPECT_EQ(g.links, (std::vector<Link>{link(3, 4)}));
    EXPECT_TRUE(g.rules.empty());
    EXPECT_EQ(remove_collaboration_link(g, link(1, 2, Handoff)).error(), "Collaboration route not found");
    // Without roles the two links are one route, a pair that validation accepts. A request for
    // that route matches both, so neither is removed.
    g.links = {link(7, 9), link(9, 7)};
    EXPECT_EQ(remove_collaboration_link(g, link(7, 9)).error(),
              "Collaboration route identity is ambiguous; remove it in the inspector");
    EXPECT_EQ(g.links.size(), 2u);
}

// Each row is tested in both argument orders. For a Collaborate link a role travels with its
// agent: 7 as Builder and 3 as Reviewer is the same route from either end, but giving Builder to 3
// makes another one. When both ends are the same agent the ids cannot order them, so the roles
// must decide. An unset role has to stay apart from Orchestrator, the first specialty in the list.
TEST(CollaborationGraph, SameRouteOrdersCollaborateEndsAndKeepsHandoffDirection) {
    const struct {
        const char* why;
        Link a, b;
        bool same;
    } rows[] = {
        {"collaborate ends swapped", link(7, 3, Collab, S::Builder, S::Reviewer),
         link(3, 7, Collab, S::Reviewer, S::Builder), true},
        {"collaborate roles moved to the other agent", link(7, 3, Collab, S::Builder, S::Reviewer),
         link(3, 7, Collab, S::Builder, S::Reviewer), false},
        {"handoff reversed", link(7, 3, Handoff), link(3, 7, Handoff), false},
        {"handoff against collaborate", link(7, 3, Handoff), link(7, 3, Collab), false},
        {"collaborate against handoff", link(3, 7, Collab), link(3, 7, Handoff), false},
        {"labels differ", link(7, 3, Handoff, {}, {}, "nightly"), link(7, 3, Handoff, {}, {}, "other"), true},
        {"one agent, roles swapped", link(5, 5, Collab, S::Writer, S::Planner), link(5, 5, Collab, S::Planner, S::Writer),
         true},
        {"one agent, unset before orchestrator", link(5, 5, Collab, S::Orchestrator, {}),
         link(5, 5, Collab, {}, S::Orchestrator), true},
        {"one agent, handoff roles swapped", link(5, 5, Handoff, S::Writer, S::Planner),
         link(5, 5, Handoff, S::Planner, S::Writer), false},
        {"unset role is not orchestrator", link(1, 2, Collab, {}, {}), link(1, 2, Collab, S::Orchestrator, {}), false},
        {"other agents", link(1, 2), link(1, 4), false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(same_collaboration_route(r.a, r.b), r.same) << r.why;
        EXPECT_EQ(same_collaboration_route(r.b, r.a), r.same) << r.why << " (reversed)";
    }
}

// A link counts as active for an agent when the agent is one of its ends and both ends hold the
// roles the link names. Agent 9 has no entry, which does no harm to a link without roles but makes
// any named role fail. A role missing at one end switches the link off for the other end too.
TEST(CollaborationGraph, ActiveLinksOfAnAgentNeedTheirRolesHeld) {
    Graph g;
    g.specialties[AgentId{1}] = {S::Builder};
    g.specialties[AgentId{2}] = {S::Reviewer};
    const struct {
        const char* why;
        Link l;
        std::uint64_t agent;
        bool active;
    } rows[] = {
        {"no roles, from end", link(1, 9), 1, true},
        {"no roles, to end (no specialties there)", link(1, 9), 9, true},
        {"held roles, from end", link(1, 2, Handoff, S::Builder, S::Reviewer), 1, true},
        {"held roles, to end", link(1, 2, Handoff, S::Builder, S::Reviewer), 2, true},
        {"from no longer holds its role", link(1, 2, Collab, S::Writer, S::Reviewer), 1, false},
        {"from no longer holds its role, to end", link(1, 2, Collab, S::Writer, S::Reviewer), 2, false},
        {"to holds no entry", link(1, 9, Collab, S::Builder, S::Builder), 1, false},
        {"a link between two other agents", link(1, 2), 3, false},
    };
    for (const auto& r : rows) EXPECT_EQ(is_active_link_of_agent(r.l, g, AgentId{r.agent}), r.active) << r.why;
}

TEST(CollaborationGraph, DefaultRulesAndEffectiveRules) {
    struct Case {
        std::optional<S> from, to;
        RuleTrigger trigger;
    };
    // The first row has a Reviewer at both ends and gives WorkReady, so the receiving role decides
    // before the sending one. A Reviewer sending to another role gives ChangesRequested, and the
    // remaining rows fall back to Approved.
    for (const Case& c : std::vector<Case>{{S::Reviewer, S::Reviewer, RuleTrigger::WorkReady},
                                           {S::Reviewer, S::Builder, RuleTrigger::ChangesRequested},
                                           {S::Builder, S::Writer, RuleTrigger::Approved},
                                           {std::nullopt, std::nullopt, RuleTrigger::Approved}}) {
        const LinkRule r = default_route_rule(link(1, 2, Handoff, c.from, c.to));
        EXPECT_EQ(r.trigger, c.trigger);
        EXPECT_EQ(r.max_attempts, std::optional<std::uint16_t>(3));
    }
    Graph g;
    g.links = {link(1, 2, Handoff), link(3, 4)};
    // The first lookup finds nothing because a Collaborate link has no handoff rule. The second
    // finds nothing because that handoff is not in the graph, so the default applies only to
    // stored links.
    EXPECT_FALSE(resolve_handoff_route_rule(g, link(3, 4)));
    EXPECT_FALSE(resolve_handoff_route_rule(g, link(5, 6, Handoff)));
    g.rules = {LinkRule{g.links[0], "draft", RuleTrigger::Custom, std::nullopt}};
    EXPECT_EQ(resolve_handoff_route_rule(g, g.links[0])->trigger, RuleTrigger::Custom) << "an explicit draft wins";
    // The graph has two links but one effective rule. The draft takes the place of the default for
    // the handoff instead of standing beside it, and the Collaborate link adds none.
    EXPECT_EQ(collect_effective_route_rules(g).size(), 1u);
}

TEST(CollaborationGraph, PartnersAndSpecialtyTexts) {
    Graph g;
    g.specialties[storage::AgentId{1}] = {S::Reviewer, S::Builder};
    g.specialties[storage::AgentId{2}] = {S::Writer};
    // Agent 2 is reached by two active links but appears once, because the result is a set. Agent
    // 3 is linked by a handoff only, and the link to agent 4 needs agent 1 to be a Planner, which
    // it is not.
    g.links = {link(1, 2), link(2, 1, Collab, S::Writer, S::Builder), link(1, 3, Handoff), link(1, 4, Collab, S::Planner)};
    EXPECT_EQ(collect_collaboration_partners(g, AgentId{1}), (std::set<AgentId>{AgentId{2}})) << "handoff and inactive links do not count";
    // The roles were given as Reviewer, then Builder. The text follows the order of the set, so
    // equal sets read the same however they were written.
    EXPECT_EQ(agent_specialties(g, AgentId{1}), "Builder + Reviewer");
    EXPECT_EQ(agent_specialties(g, AgentId{9}), "");
    // The arrow shows the kind, two-headed for Collaborate and one-way for a handoff. An empty
    // label leaves out the dot as well as the text.
    EXPECT_EQ(format_collaboration_link_summary(link(1, 2)), "Any role \u2194 Any role");
    EXPECT_EQ(format_collaboration_link_summary(link(1, 2, Handoff, S::Builder, S::Reviewer, "nightly fixes")),
              "Builder \u2192 Reviewer \u00b7 nightly fixes");
    EXPECT_EQ(format_rule_trigger_label(LinkRule{link(1, 2), "", RuleTrigger::WorkReady, 3}), "Work ready \u00b7 max 3");
}

TEST(CollaborationGraph, AgentContext) {
    Graph g;
    EXPECT_EQ(format_agent_collaboration_context(g, AgentId{1}), "") << "neither specialties nor links";
    g.specialties[storage::AgentId{1}] = {S::Builder};
    // A specialty alone is enough to produce the text. With no links the list is empty, and a
    // blank line stands between its heading and the instructions.
    std::string only_roles = format_agent_collaboration_context(g, AgentId{1});
    EXPECT_NE(only_roles.find("Specialties: Builder. Use these"), std::string::npos);
    EXPECT_NE(only_roles.find("Workflow links (agent IDs):\n\nUse quarryden_message"), std::string::npos);
    g.links = {link(2, 1, Handoff, {}, S::Builder, "fix"), link(1, 3)};
    // This rule belongs to a Collaborate link. The text for agent 3 below goes from that link's
    // line straight to the instructions, so the rule leaves no trace there.
    g.rules = {LinkRule{link(1, 3), "", RuleTrigger::Approved, std::nullopt}};
    // The callback names the agent that wrote a link's label. An empty result adds no note, as for
    // the link between 1 and 3.
    const std::string text = format_agent_collaboration_context(g, AgentId{3}, [](const Link& l) -> std::optional<AgentId> {
        if (l.label == "fix") return AgentId{2};
        return std::nullopt;
    });
    // The heading with its line feed takes 45 characters and "Specialties: " 13 more, so 64
    // characters reach just past "Unspec". An agent with links but no specialties still gets a
    // context.
    EXPECT_EQ(text.substr(0, 64), "Workspace collaboration context for agent 3:\nSpecialties: Unspec");
    EXPECT_NE(text.find("Workflow links (agent IDs):\n1 <-> 3: Any role \u2194 Any role\nUse"), std::string::npos) << text;
    const std::string two = format_agent_collaboration_context(g, AgentId{1}, [](const Link& l) -> std::optional<AgentId> {
        if (l.label == "fix") return AgentId{2};
        return std::nullopt;
    });
    // The graph holds no rule for this handoff, so the text shows the default one: Approved, with
    // at most 3 attempts. The note on who wrote the label comes before the line feed that starts
    // the rule.
    EXPECT_NE(two.find("2 -> HANDOFF 1: Any role \u2192 Builder \u00b7 fix (label written by agent 2)\nAutomatic task-event "
                       "rule (host executed; inspect receipts before forwarding): Approved \u00b7 max 3. Pass the "
                       "reviewed result"),
              std::string::npos)
        << two;
    EXPECT_TRUE(two.ends_with("existing workspace permissions.\n\n"));
    g.rules.push_back(LinkRule{g.links[0], "d", RuleTrigger::Custom, std::nullopt});
    // With a Custom rule the link is still listed, but marked as a draft. No callback is passed
    // here, so the label stands without a note on its author.
    EXPECT_NE(format_agent_collaboration_context(g, AgentId{1}).find("fix [custom rule draft: not active]"), std::string::npos);
}

// The workflow-link lines of one agent: only its own links whose endpoints
// hold their specialties, in the graph's order, with the handoff route.
TEST(CollaborationGraph, LinkLinesOfAnAgent) {
    Graph g;
    g.specialties[AgentId{9}] = {S::Builder};
    // The first two links join the same agents. The second names Reviewer at agent 9, which holds
    // only Builder, so it is left out for agent 4 as well as for agent 9.
    g.links = {link(4, 9), link(4, 9, Handoff, {}, S::Reviewer), link(2, 4, Handoff, {}, {}, "fix")};
    const std::string automatic = "2 -> HANDOFF 4: Any role \u2192 Any role \u00b7 fix\nAutomatic task-event rule (host "
                                  "executed; inspect receipts before forwarding): Approved \u00b7 max 3. ";
    const std::vector<std::string> four = format_collaboration_link_lines(g, AgentId{4});
    ASSERT_EQ(four.size(), 2u) << "the Reviewer route's endpoint holds no Reviewer";
    EXPECT_EQ(four[0], "4 <-> 9: Any role \u2194 Any role");
    // Only the start of the line is compared, since more text follows the rule on a handoff line.
    EXPECT_EQ(four[1].substr(0, automatic.size()), automatic);
    EXPECT_EQ(format_collaboration_link_lines(g, AgentId{9}), (std::vector<std::string>{"4 <-> 9: Any role \u2194 Any role"}));
    EXPECT_TRUE(format_collaboration_link_lines(g, AgentId{5}).empty());
    g.rules = {LinkRule{g.links[2], "draft", RuleTrigger::Custom, std::nullopt}};
    // Here the whole line is compared, which shows that a draft ends it: no automatic rule and no
    // further instructions follow.
    EXPECT_EQ(format_collaboration_link_lines(g, AgentId{2}),
              (std::vector<std::string>{"2 -> HANDOFF 4: Any role \u2192 Any role \u00b7 fix [custom rule draft: not active]"}));
}

TEST(CollaborationGraph, JsonForms) {
    // expected is "ok", "error" for a refusal with any message, or a piece of text that the
    // message must contain. A specialty may be a plain name or an object whose one member is null.
    // An agent key with a leading zero, such as "05", is refused, as is a member the graph does
    // not know.
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"links":[{"from":1,"to":2}]})", "missing field `label`"},
        {R"({"links":[{"from":1,"to":2,"label":""}]})", "ok"},
        {R"({"specialties":{"5":["reviewer",{"reviewer":null}]}})", "ok"},
        {R"({"specialties":{"5":[{"reviewer":1}]}})", "error"},
        {R"({"specialties":{"5":[{}]}})", "error"},
        {R"({"specialties":{"05":[]}})", "error"},
        {R"({"version":1})", "error"},
    };
    for (const Case& c : cases) {
        auto read = json::read_record_from_bytes<Graph>(c.text);
        if (c.expected == "ok") {
            EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
        } else if (c.expected == "error") {
            EXPECT_FALSE(read.ok()) << c.text;
        } else {
            ASSERT_FALSE(read.ok()) << c.text;
            EXPECT_NE(read.error().find(c.expected), std::string::npos) << read.error();
        }
    }
    auto kind = json::read_record_from_bytes<Graph>(R"({"links":[{"from":1,"to":2,"label":""}]})");
    ASSERT_TRUE(kind.ok());
    // The label must be present even when it is empty, while a missing kind is read as
    // Collaborate.
    EXPECT_EQ(kind->links[0].kind, LinkKind::Collaborate);
}

// Text and an already parsed value accept and refuse the same documents.
TEST(CollaborationGraph, TextAndParsedValuesReadAlike) {
    // This string hides the helper link() inside the test. It is spliced into the rows that need a
    // complete link.
    const std::string link = R"({"from":1,"to":2,"label":"l"})";
    // Objects may also be given as arrays in declared order. A link needs its first three values
    // and takes at most six, so two or seven are refused. Numbers are tested on both sides of
    // their range: 65535 reads and 65536 does not for a coordinate, and 18446744073709551615, the
    // largest unsigned 64-bit value, is the last agent id that reads.
    const struct {
        std::string text;
        bool reads;
    } rows[] = {
        {"{}", true},
        {R"({"links":[)" + link + "]}", true},
        {R"({"links":[[1,2,"l"]]})", true},
        {R"({"links":[[1,2]]})", false},
        {R"({"links":[[1,2,"l","handoff",null,null,1]]})", false},
        {R"({"links":[{"from":1,"to":2,"label":"l","kind":"handoff","from_role":null,"to_role":"reviewer"}]})", true},
        {R"({"links":[{"from":1,"to":2,"label":"l","kind":"Handoff"}]})", false},
        {R"({"links":[{"from":1,"to":2,"label":"l","kind":1}]})", false},
        {R"({"links":[{"from":1,"to":2,"label":"l","colour":"red"}]})", false},
        {R"({"rules":[{"link":)" + link + R"(,"text":"t","trigger":"approved"}]})", true},
        {R"({"rules":[{"link":)" + link + R"(,"text":"t","trigger":"approved","max_attempts":null}]})", true},
        {R"({"rules":[{"link":)" + link + R"(,"text":"t","trigger":"approved","max_attempts":65536}]})", false},
        {R"({"rules":[{"link":)" + link + R"(,"text":"t"}]})", false},
        {R"({"rules":[{"link":)" + link + R"(,"text":"t","trigger":"done"}]})", false},
        {R"({"positions":{"4":{"group":1,"x":65535,"y":0}}})", true},
        {R"({"positions":{"4":{"group":1,"x":65536,"y":0}}})", false},
        {R"({"positions":{"4":{"group":1,"x":-1,"y":0}}})", false},
        {R"({"positions":{"4":{"group":1,"x":0}}})", false},
        {R"({"positions":{"4":[1,2,3]}})", true},
        {R"({"positions":{"4":[1,2,3,4]}})", false},
        {R"({"positions":{"x":[1,2,3]}})", false},
        {R"({"specialties":{"18446744073709551615":["advisor"]}})", true},
        {R"({"specialties":{"18446744073709551616":["advisor"]}})", false},
        {R"({"specialties":{"5":["builder","builder",{"planner":null}]}})", true},
        {R"({"specialties":{"5":["Builder"]}})", false},
        {R"({"specialties":{"5":["manager"]}})", false},
        {R"({"specialties":{"5":[{"builder":null,"planner":null}]}})", false},
        {R"({"specialties":{"5":[3]}})", false},
        {R"([{},[],[],{}])", true},
        {R"([{},[],[],{},1])", false},
    };
    for (const auto& row : rows) {
        auto text = json::read_record_from_bytes<Graph>(row.text);
        auto value = json::read_from_value<Graph>(test::parse_json(row.text));
        EXPECT_EQ(text.ok(), row.reads) << row.text << ": " << (text ? "" : text.error());
        EXPECT_EQ(value.ok(), row.reads) << row.text << ": " << (value ? "" : value.error());
        // Accepting the same text is not enough; both ways of reading must also build equal
        // graphs. The comparison is made only when there are two graphs to compare.
        if (text && value) {
            EXPECT_EQ(*text, *value) << row.text;
        }
    }
    // A parsed value keeps one member per name, so only text can give a member twice.
    for (const char* twice : {R"({"links":[{"from":1,"to":2,"label":"l","to":3}]})", R"({"links":[],"links":[]})"}) {
        // The two texts repeat a member at different depths, once inside a link and once in the
        // graph itself. Both must be refused rather than let the later value win.
        auto read = json::read_record_from_bytes<Graph>(twice);
        ASSERT_FALSE(read.ok()) << twice;
        EXPECT_NE(read.error().find("duplicate field"), std::string::npos) << read.error();
    }
    auto collapsed = json::read_record_from_bytes<Graph>(R"({"specialties":{"5":["reviewer","builder","reviewer"]}})");
    ASSERT_TRUE(collapsed.ok());
    // Three names with one repeated give a set of two. A repeated specialty is harmless, unlike a
    // repeated member name.
    EXPECT_EQ(collapsed->specialties.at(AgentId{5}), (SpecialtySet{S::Builder, S::Reviewer}));
    auto unknown = json::read_record_from_bytes<Graph>(R"({"specialties":{"5":["manager"]}})");
    ASSERT_FALSE(unknown.ok());
    // The message quotes the unknown name and lists the accepted ones in their written form, so
    // adding or renaming a specialty changes this text.
    EXPECT_NE(unknown.error().find("unknown variant `manager`, expected one of `orchestrator`, `planner`, `builder`, "
                                   "`writer`, `reviewer`, `explorer`, `watcher`, `advisor`"),
              std::string::npos)
        << unknown.error();
}

TEST(CollaborationGraph, WrittenFormKeepsDeclaredOrderAndNumericAgentOrder) {
    Graph g;
    // Agent 10 is entered before 9 and Reviewer before Builder, yet 9 and builder are written
    // first. Agent keys are ordered as numbers; ordered as text, "10" would come before "9".
    g.specialties[AgentId{10}] = {S::Reviewer, S::Builder};
    g.specialties[AgentId{9}] = {S::Planner};
    g.links = {link(9, 10, Handoff, S::Planner, {}, "next")};
    g.rules = {LinkRule{g.links[0], "go", RuleTrigger::WorkReady, std::nullopt}};
    g.positions[AgentId{10}] = {storage::GroupId{2}, 4, 5};
    g.positions[AgentId{9}] = {storage::GroupId{2}, 65535, 0};
    // The link appears twice in the output, once in the list and once inside its rule. The unset
    // role is written as null instead of being left out, as is the unset attempt limit further on.
    const std::string l = R"({"from":9,"to":10,"label":"next","kind":"handoff","from_role":"planner","to_role":null})";
    const std::string compact = json::write_to_text(g, json::TextForm::Compact);
    EXPECT_EQ(compact, R"({"specialties":{"9":["planner"],"10":["builder","reviewer"]},"links":[)" + l +
                           R"(],"rules":[{"link":)" + l +
                           R"(,"text":"go","trigger":"work_ready","max_attempts":null}],"positions":{"9":{"group":2,"x":65535,"y":0},"10":{"group":2,"x":4,"y":5}}})");
    // The graph must survive each written form: compact text, indented text and a parsed value.
    // Reading back has to restore unset roles and limits from null.
    EXPECT_EQ(*json::read_record_from_bytes<Graph>(compact), g);
    EXPECT_EQ(*json::read_record_from_bytes<Graph>(json::write_to_text(g, json::TextForm::Pretty)), g);
    EXPECT_EQ(*json::read_from_value<Graph>(json::write_to_value(g)), g);
    // An empty graph still writes its four members, so the output has the same shape whatever the
    // graph holds.
    EXPECT_EQ(json::write_to_text(Graph{}, json::TextForm::Compact),
              R"({"specialties":{},"links":[],"rules":[],"positions":{}})");
}

TEST(CollaborationGraph, DisplayNamesOfSpecialtiesAndTriggers) {
    // The names are matched to kAllSpecialties by position, so this list must keep the same order
    // and have kSpecialtyCount entries.
    const char* names[] = {"Orchestrator", "Planner", "Builder", "Writer", "Reviewer", "Explorer", "Watcher", "Advisor"};
    for (std::size_t i = 0; i < kSpecialtyCount; ++i) EXPECT_EQ(specialty_display_name(kAllSpecialties[i]), names[i]);
    EXPECT_EQ(specialty_display_name(std::optional<Specialty>{}), "Any role");
    // Each trigger is paired with its label, so the order of these rows does not matter. "Custom
    // draft" is the one label that is more than the enumerator's name spelled out.
    const std::pair<RuleTrigger, const char*> triggers[] = {{RuleTrigger::Custom, "Custom draft"},
                                                            {RuleTrigger::WorkReady, "Work ready"},
                                                            {RuleTrigger::Approved, "Approved"},
                                                            {RuleTrigger::ChangesRequested, "Changes requested"},
                                                            {RuleTrigger::Blocked, "Blocked"}};
    for (const auto& [trigger, label] : triggers) EXPECT_EQ(rule_trigger_label(trigger), label);
}

}  // namespace
}  // namespace vantoril::campus
