/*
 * Turns a view input and the window's editor slots into overlay data and commands, leaving the
 * workspace itself untouched. Requests and canvas clicks wait in CollaborationEditors until a
 * refresh or step function takes them. Each edit is worked out on a copy of the graph, and a rule
 * or route is validated before its copy goes into a command. The input's key and revision tie the
 * editors together: a state begun on another key or revision is reloaded, refused or ended. The
 * overlay must be built before the editor state is refreshed, because building it clears the
 * fields that the refresh fills.
 */
#include "features/campus/collaboration_editors.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "collaboration/collaboration_tool.h"

namespace vantoril::campus {
namespace {

bool has_row(const std::vector<CollaborationCandidate>& rows, AgentId agent) {
    return std::any_of(rows.begin(), rows.end(), [&](const CollaborationCandidate& c) { return c.agent == agent; });
}

// A link without a stored rule gets the default one, so the details editor has a draft to show
// either way. The rule is returned by value, so it does not depend on the graph staying alive.
LinkRule loaded_rule(const Graph& graph, const Link& link) {
    if (const LinkRule* rule = find_link_rule(graph, link)) return *rule;
    return default_route_rule(link);
}

}  // namespace

// The pointer leads into input.candidates and lasts only as long as that vector is unchanged. With
// several rows for one agent, the first wins.
const CollaborationCandidate* candidate_of_agent(const CollaborationViewInput& input, AgentId agent) {
    for (const CollaborationCandidate& c : input.candidates)
        if (c.agent == agent) return &c;
    return nullptr;
}

const CollaborationCandidate* candidate_of_row(const CollaborationViewInput& input, CampusRowKey row) {
    for (const CollaborationCandidate& c : input.candidates)
        if (c.row_id == row) return &c;
    return nullptr;
}

std::string agent_display_name(const CollaborationViewInput& input, AgentId agent) {
    if (const CollaborationCandidate* c = candidate_of_agent(input, agent)) return c->name;
    return "Agent " + std::to_string(agent.value());
}

std::string label_with_author(const CollaborationViewInput& input, const Link& link) {
    // Tested before the author, so a link without a label never shows an author alone.
    if (link.label.empty()) return {};
    if (auto author = label_author_of(input.authors, link))
        return link.label + " \u00b7 by " + agent_display_name(input, *author);
    return link.label;
}

// The limit counts the ellipsis as one character. With "abcde" and n = 3, starts holds 0 to 4, its
// five entries exceed 3, and the text is cut at starts[2] = 2, giving "ab…".
std::string shorten_with_ellipsis(std::string_view text, std::size_t n) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        // Stepping by the decoded length keeps byte offsets in starts, so the cut never falls
        // inside a decoded character. The loop ends only because each step moves forward.
        at += base::decode_utf8(text, at).length;
    }
    if (starts.size() <= n) return std::string(text);
    // Must come before the cut: n - 1 would wrap around at zero and index far outside starts.
    if (n == 0) return {};
    return std::string(text.substr(0, starts[n - 1])) + "\u2026";
}

// ---- overlay

std::optional<std::pair<std::size_t, std::string>> find_link_rule_label(const Link& link, std::size_t position,
                                                                        std::span<const LinkRule> rules) {
    for (const LinkRule& rule : rules)
        if (rule.link == link) return std::pair{position, format_rule_trigger_label(rule)};
    return std::nullopt;
}

std::optional<OverlayLink> describe_link_endpoints(const Link& link, std::span<const CollaborationCandidate> rows,
                                                   const Graph& graph) {
    auto first_row = [&](AgentId agent) -> const CollaborationCandidate* {
        for (const CollaborationCandidate& c : rows)
            if (c.agent == agent) return &c;
        return nullptr;
    };
    const CollaborationCandidate* from = first_row(link.from);
    const CollaborationCandidate* to = first_row(link.to);
    if (!from || !to) return std::nullopt;
    return OverlayLink{link, from->row_id, to->row_id, link_endpoints_hold_specialties(graph, link)};
}

std::optional<std::pair<CampusRowKey, std::vector<Specialty>>> list_agent_specialties(const CollaborationCandidate& row,
                                                                                      const Graph& graph) {
    const auto s = graph.specialties.find(row.agent);
    if (s == graph.specialties.end()) return std::nullopt;
    return std::pair{row.row_id, s->second.items()};
}

// Starts from an empty overlay, which also drops key, selected_link and the route fields. Call it
// before refresh_collaboration_editor_state, or what that function wrote is lost.
void build_campus_collaboration_overlay(CampusCollaborationOverlay& overlay, const Graph& graph,
                                        const std::vector<CollaborationCandidate>& rows) {
    overlay = CampusCollaborationOverlay{};
    for (const Link& link : graph.links)
        if (auto row = describe_link_endpoints(link, rows, graph)) overlay.links.push_back(std::move(*row));
    // These positions index overlay.links: both sides skip a link when either end has no row, and
    // both follow the order of graph.links. Change one filter and the labels land on the wrong
    // links.
    for (auto& [position, label] : collect_routed_links_with_rules(graph, rows))
        overlay.rule_labels[position] = std::move(label);
    for (const CollaborationCandidate& row : rows) {
        overlay.row_ids.insert(row.row_id);
        // insert keeps the first entry when two rows share a row_id, while the assignments below
        // keep the last.
        if (auto listed = list_agent_specialties(row, graph)) overlay.specialty_sets.insert(std::move(*listed));
    }
    for (const auto& [row, at] : collect_room_candidate_positions(rows, graph)) overlay.placements[row] = at;
    for (auto& [row, label] : collect_candidate_specialty_labels(rows, graph))
        overlay.specialty_names[row] = std::move(label);
}

std::vector<std::pair<CampusRowKey, std::pair<std::uint16_t, std::uint16_t>>> collect_room_candidate_positions(
    std::span<const CollaborationCandidate> candidates, const Graph& graph) {
    std::vector<std::pair<CampusRowKey, std::pair<std::uint16_t, std::uint16_t>>> out;
    // A position counts only in the room it was saved for. An agent whose saved group differs from
    // its candidate's room gets no placement.
    for (const CollaborationCandidate& c : candidates)
        if (auto p = graph.positions.find(c.agent); p != graph.positions.end() && p->second.group == c.room)
            out.push_back({c.row_id, {p->second.x, p->second.y}});
    return out;
}

std::vector<std::pair<CampusRowKey, std::string>> collect_candidate_specialty_labels(
    std::span<const CollaborationCandidate> candidates, const Graph& graph) {
    std::vector<std::pair<CampusRowKey, std::string>> out;
    for (const CollaborationCandidate& c : candidates)
        if (std::string label = agent_specialties(graph, c.agent); !label.empty()) out.emplace_back(c.row_id, std::move(label));
    return out;
}

std::vector<CampusRowKey> collect_other_candidate_ids(std::span<const CollaborationCandidate> candidates, AgentId agent) {
    std::vector<CampusRowKey> out;
    for (const CollaborationCandidate& c : candidates)
        if (c.agent != agent) out.push_back(c.row_id);
    return out;
}

// For the links A-B, A-X and B-A with no row for X, A-X takes no number, so a rule on B-A is
// reported at position 1.
std::vector<std::pair<std::size_t, std::string>> collect_routed_links_with_rules(
    const Graph& graph, std::span<const CollaborationCandidate> candidates) {
    auto in_room = [&](AgentId agent) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const CollaborationCandidate& c) { return c.agent == agent; });
    };
    std::vector<std::pair<std::size_t, std::string>> out;
    std::size_t position = 0;
    for (const Link& link : graph.links) {
        if (!in_room(link.from) || !in_room(link.to)) continue;
        if (auto labelled = find_link_rule_label(link, position, graph.rules)) out.push_back(std::move(*labelled));
        // Advances for a link without a rule too, since the position numbers the listed links and
        // not the labels.
        ++position;
    }
    return out;
}

std::vector<CollaborationCandidate> collect_remote_collaboration_candidates(
    const workspace_net::WorkspaceDocument& document) {
    std::vector<CollaborationCandidate> out;
    if (!document.workspace) return out;
    const std::vector<storage::GroupId>& group_ids = document.workspace->group_ids;
    const std::vector<std::string>& groups = document.workspace->groups;
    // The index i pairs a room's desks with its id and name. With three rooms, two ids and one
    // name, the first room is complete, the second gets an empty name and the third is left out.
    for (std::size_t i = 0; i < document.campus.size() && i < group_ids.size(); ++i)
        for (const workspace_net::CampusOccupant& desk : document.campus[i]) {
            if (!desk.agent) continue;
            // Keyed by the agent, not the desk's "id": the remote campus keys
            // an agent's desk so and reports its clicks by that key.
            out.push_back({desk.name, i < groups.size() ? groups[i] : std::string(), AgentId{*desk.agent},
                           CampusRowKey::agent(*desk.agent), group_ids[i]});
        }
    return out;
}

// ---- link details

std::string_view rule_interpretation_text(RuleTrigger trigger) {
    switch (trigger) {
    case RuleTrigger::Custom: return "Describe the rule; select a trigger before using it as workflow guidance.";
    case RuleTrigger::WorkReady:
        return "Send a submitted result to an independent reviewer; this does not accept the result.";
    case RuleTrigger::Approved: return "Pass the reviewed result to the destination only after an accepted review.";
    case RuleTrigger::ChangesRequested:
        return "Return the result and review feedback to the destination when changes are requested.";
    case RuleTrigger::Blocked: return "Escalate the blocked task to its owning manager before continuing.";
    }
    // Reached only by a value that matches none of the cases; such a trigger has no wording.
    return {};
}

void choose_rule_trigger(LinkRule& draft, RuleTrigger trigger) {
    if (trigger == draft.trigger) return;
    // Has to be worked out before the trigger changes, because it compares the text with the old
    // trigger's wording. A WorkReady draft still holding its own wording takes the Approved
    // wording; a text the user wrote stays as it is.
    const bool untouched = draft.text.empty() || draft.text == rule_interpretation_text(draft.trigger);
    draft.trigger = trigger;
    if (untouched) draft.text = std::string(rule_interpretation_text(trigger));
}

void edit_rule_text(LinkRule& draft, std::string text) {
    draft.text = std::move(text);
    draft.trigger = RuleTrigger::Custom;
}

void set_attempt_limit(LinkRule& draft, bool limited) {
    // Replaces whatever limit the draft held, so a rule loaded with 5 attempts goes to 3 when this
    // is called with true.
    if (limited) draft.max_attempts = 3;
    else draft.max_attempts.reset();
}

// Does not compare the key: refresh_link_details ends a state of another key, and
// build_rule_save_command checks it again.
bool link_details_editable(const LinkDetailsState& state, const CollaborationViewInput& input) {
    return input.can_edit && state.revision == input.revision && graph_has_link(input.graph, state.draft.link);
}

Result<GraphCommand> build_rule_save_command(const CollaborationViewInput& input, const LinkDetailsState& state) {
    if (!input.can_edit || state.key != input.key || state.revision != input.revision)
        return fail("Workspace changed or editing access is unavailable. Reopen the link to edit its current rule.");
    if (!graph_has_link(input.graph, state.draft.link)) return fail("This link no longer exists.");
    // The command carries the whole graph, so the rule is put into a copy and the input stays as
    // it was.
    Graph graph = input.graph;
    // Removes every rule of the link before adding the draft, which leaves exactly one. The saved
    // rule moves to the end of the list.
    std::erase_if(graph.rules, [&](const LinkRule& r) { return r.link == state.draft.link; });
    graph.rules.push_back(state.draft);
    VANTORIL_TRY(validate_collaboration_graph(graph, &input.graph,
                                              [&](AgentId a) { return has_row(input.candidates, a); }));
    return GraphCommand{input.revision, std::move(graph)};
}

// There is one slot, so a second request before the next refresh replaces the first.
void request_link_details(CollaborationEditors& editors, const std::string& key, const Link& link) {
    editors.details_request = LinkDetailsRequest{key, link};
}

std::optional<LinkDetailsRequest> peek_link_selection_request(const CollaborationEditors& editors) {
    return editors.details_request;
}

std::optional<LinkDetailsRequest> take_link_selection_request(CollaborationEditors& editors) {
    return std::exchange(editors.details_request, std::nullopt);
}

void hand_agent_to_route_picker(CollaborationEditors& editors, CampusRowKey row) { editors.canvas_pick = row; }

std::optional<CampusRowKey> take_route_destination_handoff(CollaborationEditors& editors) {
    return std::exchange(editors.canvas_pick, std::nullopt);
}

void open_route_draft(CollaborationEditors& editors, const RouteForm& form, const CollaborationViewInput& card_input) {
    // A click left from before would otherwise be taken as the destination on the picker's next
    // step.
    editors.canvas_pick.reset();
    editors.builder = start_route_builder(form, card_input);
}

void forget_link_details_state(CollaborationEditors& editors) { editors.details.reset(); }

// Nothing needs storing when it stays open, because the state is edited in place in its slot.
void store_or_forget_link_details_state(CollaborationEditors& editors, bool close) {
    if (close) forget_link_details_state(editors);
}

void forget_route_editor_draft(CollaborationEditors& editors, AgentId card) { editors.forms.erase(card); }

void store_or_close_route_draft(CollaborationEditors& editors, bool close) {
    if (close) editors.builder.reset();
}

// A request not yet taken counts as open, so the answer is already true between the click and the
// next refresh. selected_link_details_link, in contrast, waits for the loaded state.
bool link_details_is_open_for(const CollaborationEditors& editors, const std::string& key) {
    if (editors.details && editors.details->key == key) return true;
    const std::optional<LinkDetailsRequest> pending = peek_link_selection_request(editors);
    return pending && pending->key == key;
}

std::optional<Link> selected_link_details_link(const CollaborationEditors& editors, const std::string& key) {
    if (editors.details && editors.details->key == key) return editors.details->draft.link;
    return std::nullopt;
}

bool collaboration_editor_is_open_for(const CollaborationEditors& editors, const std::string& key) {
    return editors.builder && editors.builder->snapshot.key == key;
}

void refresh_link_details(CollaborationEditors& editors, const CollaborationViewInput& input) {
    // The request is consumed even when its key differs or its link is gone. It is then dropped,
    // and details already open stay.
    if (auto request = take_link_selection_request(editors)) {
        if (request->key == input.key && graph_has_link(input.graph, request->link)) {
            const LinkRule rule = loaded_rule(input.graph, request->link);
            // Draft and saved start equal; their difference is what later marks the draft as
            // edited.
            editors.details = LinkDetailsState{request->key, input.revision, rule, rule, {}};
        }
    }
    if (!editors.details) return;
    LinkDetailsState& state = *editors.details;
    if (state.key != input.key) {
        forget_link_details_state(editors);
        return;
    }
    // Only an unedited draft follows the workspace. An edited one keeps its old revision, so the
    // user's text survives, but link_details_editable turns false and saving is refused until the
    // link is reopened.
    if (state.revision != input.revision && state.draft == state.saved && graph_has_link(input.graph, state.draft.link)) {
        state.draft = state.saved = loaded_rule(input.graph, state.draft.link);
        state.revision = input.revision;
    }
}

// ---- route builder

RouteBuilderState start_route_builder(const RouteForm& form, const CollaborationViewInput& card_input) {
    RouteBuilderState b;
    b.label = form.label;
    b.edited_link = form.edited_link;
    b.direction = form.direction;
    b.source_role = form.source_role;
    // Keeps the whole input from the moment of opening. Its key and revision are later compared
    // with the current ones, and its subject is the route's source.
    b.snapshot = card_input;
    return b;
}

Result<void> apply_route_to_graph(Graph& graph, const RouteBuilderState& builder, AgentId source,
                                  const std::vector<CollaborationCandidate>& rows) {
    if (!builder.target) return fail("Choose another agent");
    Link link;
    link.label = std::string(base::trim_unicode_white_space(builder.label));
    // Receive swaps both the ends and the roles, since source_role belongs to the card's agent
    // whichever way the link runs. With source 4 and target 7 the link goes from 7 to 4, with
    // source_role as its to_role.
    if (builder.direction == RouteDirection::Receive) {
        link = Link{*builder.target, source, link.label, LinkKind::Handoff, builder.target_role, builder.source_role};
    } else {
        link = Link{source, *builder.target, link.label,
                    builder.direction == RouteDirection::HandOff ? LinkKind::Handoff : LinkKind::Collaborate,
                    builder.source_role, builder.target_role};
    }
    Graph next = graph;
    if (builder.edited_link) {
        std::erase(next.links, *builder.edited_link);
        // Rules find their link by comparing its value, so a changed label or role would cut them
        // off. They are moved to the new link before validation.
        for (LinkRule& r : next.rules)
            if (r.link == *builder.edited_link) r.link = link;
    }
    next.links.push_back(link);
    VANTORIL_TRY(validate_collaboration_graph(next, &graph,
                                              [&](AgentId a) { return a == source || has_row(rows, a); }));
    // The caller's graph is replaced only here, after validation, so a refused route leaves it as
    // it was.
    graph = std::move(next);
    return {};
}

void keep_first_characters(std::string& text, std::size_t count) {
    std::size_t at = 0;
    // Counts characters but adds up bytes: "éa" with a count of 1 stops at byte 2. A text shorter
    // than the count ends at its full size, and the resize changes nothing.
    for (std::size_t chars = 0; chars < count && at < text.size(); ++chars) at += base::decode_utf8(text, at).length;
    text.resize(at);
}

RouteForm edit_form_for(const Link& link, AgentId subject) {
    RouteForm form;
    form.label = link.label;
    form.edited_link = link;
    // Reverses the mapping of apply_route_to_graph: a handoff from 7 to 4 opens as Receive on card
    // 4 and as HandOff on card 7. The form has no place for the other end, so the destination is
    // picked again.
    if (link.to == subject) {
        form.direction = link.kind == LinkKind::Collaborate ? RouteDirection::Collaborate : RouteDirection::Receive;
        form.source_role = link.to_role;
    } else {
        form.direction = link.kind == LinkKind::Collaborate ? RouteDirection::Collaborate : RouteDirection::HandOff;
        form.source_role = link.from_role;
    }
    return form;
}

void refresh_collaboration_editor_state(CollaborationEditors& editors, const CollaborationViewInput& input,
                                        CampusCollaborationOverlay& overlay, bool escape_pressed,
                                        const std::function<void(CollaborationEditors&)>& draw_banner) {
    overlay.key = input.key;
    overlay.selected_link = selected_link_details_link(editors, input.key);
    if (!editors.builder) return;
    const RouteBuilderState& b = *editors.builder;
    // A builder opened without a subject gets kNoAgent, and ends below unless a candidate has that
    // id.
    const AgentId source = b.snapshot.subject.value_or(storage::kNoAgent);
    if (b.snapshot.key != input.key || b.snapshot.revision != input.revision || !input.can_edit ||
        !candidate_of_agent(input, source) || escape_pressed) {
        editors.builder.reset();
        return;
    }
    if (draw_banner) draw_banner(editors);
    // The banner can reset the builder, which would leave b dangling, so this must be tested
    // before b is read again.
    if (!editors.builder) return;
    overlay.row_ids.clear();
    // The row is certain to exist, because the check above ended the builder otherwise.
    overlay.route_source = candidate_of_agent(input, source)->row_id;
    const std::vector<CampusRowKey> targets = collect_other_candidate_ids(input.candidates, source);
    overlay.route_target_ids = std::set<CampusRowKey>(targets.begin(), targets.end());
    overlay.route_collaborate = b.direction == RouteDirection::Collaborate;
    overlay.route_receive = b.direction == RouteDirection::Receive;
}

PickerStep step_route_destination_picker(CollaborationEditors& editors, const CollaborationViewInput& input,
                                         std::optional<std::optional<Specialty>> role_chosen, bool cancel,
                                         bool choose_another) {
    PickerStep step;
    // Taken before the builder is checked, so a click made with no builder open is discarded
    // instead of waiting for a later one.
    const std::optional<CampusRowKey> pick = take_route_destination_handoff(editors);
    if (!editors.builder) return step;
    RouteBuilderState& b = *editors.builder;
    if (b.snapshot.key != input.key || b.snapshot.revision != input.revision || !input.can_edit) {
        editors.builder.reset();
        return step;
    }
    const AgentId source = b.snapshot.subject.value_or(storage::kNoAgent);
    bool apply = false;
    if (pick) {
        const CollaborationCandidate* row = candidate_of_row(input, *pick);
        // A role or error message from an earlier destination must not carry over to the new one.
        b.target_role.reset();
        b.message.clear();
        if (row && row->agent != source) {
            b.target = row->agent;
            auto held = input.graph.specialties.find(row->agent);
            const std::vector<Specialty> roles =
                held == input.graph.specialties.end() ? std::vector<Specialty>{} : held->second.items();
            // With no role or just one there is nothing to ask, so the route is applied in the
            // same step. With two or more, the target waits until role_chosen arrives.
            if (roles.size() <= 1) {
                if (roles.size() == 1) b.target_role = roles[0];
                apply = true;
            }
        } else {
            // Clicking the source itself or a desk without a row clears the earlier target.
            b.target.reset();
        }
    }
    // The outer optional says whether a choice was made and the inner one which role; an empty
    // inner value is a valid choice of no role.
    if (role_chosen && b.target) {
        b.target_role = *role_chosen;
        apply = true;
    }
    if (choose_another) {
        b.target.reset();
        apply = false;
    }
    bool close = cancel;
    // The target may have lost its row since it was picked, perhaps in an earlier frame. The
    // builder then closes without applying.
    if (b.target && !candidate_of_agent(input, *b.target)) close = true;
    if (apply && !close) {
        Graph graph = input.graph;
        if (auto applied = apply_route_to_graph(graph, b, source, input.candidates); applied) {
            step.command = GraphCommand{input.revision, std::move(graph)};
            close = true;
        } else {
            // After a refusal the builder stays open with its target, so ask_role is set and the
            // message can be shown.
            b.message = applied.error();
        }
    }
    // Only a finished route drops the card's form; after a cancel the form is still there to start
    // again.
    if (step.command) forget_route_editor_draft(editors, source);
    // Read before the builder is closed, because b refers into it.
    step.ask_role = !close && b.target.has_value();
    store_or_close_route_draft(editors, close);
    return step;
}

// ---- agent card

void toggle_draft_role(Graph& draft, AgentId agent, Specialty role) {
    SpecialtySet set;
    if (auto it = draft.specialties.find(agent); it != draft.specialties.end()) set = it->second;
    SpecialtySet next;
    // Flips the chosen role and copies the others: a held role gives true != true and drops out, a
    // missing one gives false != true and is added.
    for (Specialty s : kAllSpecialties)
        if (set.contains(s) != (s == role)) next.insert(s);
    // An empty set is erased, not stored, so switching a role on and off again brings back a draft
    // equal to a graph that had no entry.
    if (next.empty()) draft.specialties.erase(agent);
    else draft.specialties[agent] = next;
}

void remove_draft_link(Graph& draft, const Link& link, RouteForm& form) {
    std::erase(draft.links, link);
    std::erase_if(draft.rules, [&](const LinkRule& r) { return r.link == link; });
    // A form still pointing at the removed link would go on editing something no longer in the
    // draft. Forms for other links are untouched.
    if (form.edited_link == link) form = RouteForm{};
}

void refresh_card_state(AgentCardCollaborationState& state, const CollaborationViewInput& input, double now) {
    if (state.revision != input.revision) {
        // A new revision whose graph equals the one sent confirms the change. The draft is kept,
        // including edits made while waiting.
        if (state.pending && *state.pending == input.graph) {
            state.pending.reset();
            state.revision = input.revision;
        } else {
            // Any other new revision replaces the draft with the workspace's graph, so unsent
            // edits are lost and a pending change is given up.
            state = AgentCardCollaborationState{input.revision, input.graph, std::nullopt, 0.0, {}};
        }
    }
    // A change sent at 100.0 is still awaited at 110.0 and rolled back just after. The rollback
    // also discards edits made in the meantime.
    if (state.pending && now - state.pending_since > kPendingConfirmSeconds) {
        state.pending.reset();
        state.draft = input.graph;
        state.message = "Changes were not confirmed. Check the command result and try again.";
    }
}

std::optional<CollaborationCommand> card_command(AgentCardCollaborationState& state,
                                                 const CollaborationViewInput& input, double now) {
    // One change at a time: while one is pending, further edits stay in the draft and are sent
    // once it is confirmed.
    if (!input.can_edit || state.pending || !input.subject || state.draft == input.graph) return std::nullopt;
    // Recorded as sent before the command is returned, so a caller that drops the command blocks
    // the card until the timeout.
    state.pending = state.draft;
    state.pending_since = now;
    const Graph& d = state.draft;
    const Graph& g = input.graph;
    // When links, rules and positions all match, only the subject's roles are sent instead of the
    // whole graph. A missing entry becomes an empty set, which is how removing the last role is
    // expressed.
    if (d.links == g.links && d.rules == g.rules && d.positions == g.positions) {
        SpecialtySet roles;
        if (auto it = d.specialties.find(*input.subject); it != d.specialties.end()) roles = it->second;
        return SpecialtiesCommand{input.revision, *input.subject, roles};
    }
    return GraphCommand{input.revision, d};
}

}  // namespace vantoril::campus
