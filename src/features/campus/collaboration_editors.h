#pragma once
// The collaboration editors' state and actions, apart from their drawing: the
// view input a host view builds each frame, the campus overlay, the link
// details rule editor, the route builder and the agent card's draft graph.
// Editors never change a workspace; they return one command per frame.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <utility>
#include <vector>

#include "base/result.h"
#include "collaboration/collaboration_graph.h"
#include "core/campus_rows.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::campus {

struct CollaborationCandidate {
    std::string name;
    std::string room_name;
    AgentId agent{};
    CampusRowKey row_id;  // its desk on the campus
    storage::GroupId room{};
    bool operator==(const CollaborationCandidate&) const = default;
};

struct CollaborationViewInput {
    std::string key;  // "local:<workspace id>" or "remote:<identity>"
    Graph graph;
    std::string revision;
    std::vector<CollaborationCandidate> candidates;
    std::optional<AgentId> subject;
    bool can_edit = false;
    std::vector<storage::LabelAuthor> authors;  // agent-written labels
    float popup_bottom = 0.0f;  // where the links popup ends; 0: the display's foot
};

const CollaborationCandidate* candidate_of_agent(const CollaborationViewInput& input, AgentId agent);
const CollaborationCandidate* candidate_of_row(const CollaborationViewInput& input, CampusRowKey row);
// The candidate's name, else "Agent <id>".
std::string agent_display_name(const CollaborationViewInput& input, AgentId agent);
// The label, followed by " · by <author>" when an agent wrote it.
std::string label_with_author(const CollaborationViewInput& input, const Link& link);

// The first N - 1 characters and "…" when the text has more than N
// characters (Unicode scalar values); N = 0 gives an empty text.
std::string shorten_with_ellipsis(std::string_view text, std::size_t n);

// ---- commands

struct GraphCommand {
    std::string expected_revision;
    Graph graph;
    bool operator==(const GraphCommand&) const = default;
};
struct SpecialtiesCommand {
    std::string expected_revision;
    AgentId agent{};
    SpecialtySet roles;
    bool operator==(const SpecialtiesCommand&) const = default;
};
using CollaborationCommand = std::variant<GraphCommand, SpecialtiesCommand>;

// ---- campus overlay

struct OverlayLink {
    Link link;
    CampusRowKey from_row;
    CampusRowKey to_row;
    bool active = false;
    bool operator==(const OverlayLink&) const = default;
};

struct CampusCollaborationOverlay {
    std::vector<OverlayLink> links;
    std::optional<std::string> key;
    CampusRowKey route_source;
    std::set<CampusRowKey> route_target_ids;
    bool route_collaborate = false;
    std::optional<bool> route_receive;
    std::map<std::size_t, std::string> rule_labels;
    std::map<CampusRowKey, std::pair<std::uint16_t, std::uint16_t>> placements;
    std::set<CampusRowKey> row_ids;
    std::map<CampusRowKey, std::string> specialty_names;
    std::map<CampusRowKey, std::vector<Specialty>> specialty_sets;
    std::optional<Link> selected_link;  // the link whose details are open
    // The top of the LINK DETAILS panel drawn at the canvas's foot this frame.
    std::optional<float> details_top;
};

// (position, the trigger label of the first rule of `link`), comparing all
// of the link's members; none when no rule belongs to it.
std::optional<std::pair<std::size_t, std::string>> find_link_rule_label(const Link& link, std::size_t position,
                                                                        std::span<const LinkRule> rules);
// The overlay row of `link`: its ends' first rows and whether they hold their
// roles; none when an end has no row (the link is not listed).
std::optional<OverlayLink> describe_link_endpoints(const Link& link, std::span<const CollaborationCandidate> rows,
                                                   const Graph& graph);
// The row's agent with its specialties in ascending order; none when the
// graph holds none for it.
std::optional<std::pair<CampusRowKey, std::vector<Specialty>>> list_agent_specialties(const CollaborationCandidate& row,
                                                                                      const Graph& graph);

// Of the room's candidates in display order: the position of each one placed
// in its own room; the specialty label of each one that has one; the others
// than `agent` (a route's destinations).
std::vector<std::pair<CampusRowKey, std::pair<std::uint16_t, std::uint16_t>>> collect_room_candidate_positions(
    std::span<const CollaborationCandidate> candidates, const Graph& graph);
std::vector<std::pair<CampusRowKey, std::string>> collect_candidate_specialty_labels(
    std::span<const CollaborationCandidate> candidates, const Graph& graph);
std::vector<CampusRowKey> collect_other_candidate_ids(std::span<const CollaborationCandidate> candidates, AgentId agent);
// (position among the links with both ends in the room, its first rule's
// trigger label) of each such link that has a rule; a link with an end
// outside the room does not count.
std::vector<std::pair<std::size_t, std::string>> collect_routed_links_with_rules(
    const Graph& graph, std::span<const CollaborationCandidate> candidates);

void build_campus_collaboration_overlay(CampusCollaborationOverlay& overlay, const Graph& graph,
                                        const std::vector<CollaborationCandidate>& rows);
// The Workspace document's campus agents in rooms that have an id. Read from
// the document record the remote campus draws (its entries already read one
// by one), not from the raw value, so the rows are the desks it shows.
std::vector<CollaborationCandidate> collect_remote_collaboration_candidates(
    const workspace_net::WorkspaceDocument& document);

// ---- link details and rule editor

std::string_view rule_interpretation_text(RuleTrigger trigger);
// Combo order: Work ready, Approved, Changes requested, Blocked, Custom draft.
inline constexpr RuleTrigger kTriggerChoices[] = {RuleTrigger::WorkReady, RuleTrigger::Approved,
                                                  RuleTrigger::ChangesRequested, RuleTrigger::Blocked,
                                                  RuleTrigger::Custom};

struct LinkDetailsRequest {
    std::string key;
    Link link;
};
struct LinkDetailsState {
    std::string key;
    std::string revision;
    LinkRule draft;
    LinkRule saved;
    std::string message;
};

// A different trigger; an empty or untouched text takes the new trigger's wording.
void choose_rule_trigger(LinkRule& draft, RuleTrigger trigger);
// Any edit of the wording makes the rule a draft.
void edit_rule_text(LinkRule& draft, std::string text);
// Checking sets 3; unchecking clears.
void set_attempt_limit(LinkRule& draft, bool limited);
bool link_details_editable(const LinkDetailsState& state, const CollaborationViewInput& input);
Result<GraphCommand> build_rule_save_command(const CollaborationViewInput& input, const LinkDetailsState& state);

// ---- route builder

enum class RouteDirection : std::uint8_t { Collaborate, HandOff, Receive };

struct RouteForm {
    std::string label;
    std::optional<Link> edited_link;
    RouteDirection direction = RouteDirection::Collaborate;
    std::optional<Specialty> source_role;
    bool operator==(const RouteForm&) const = default;
};

struct RouteBuilderState {
    std::optional<AgentId> target;
    std::string label;
    std::optional<Link> edited_link;
    RouteDirection direction = RouteDirection::Collaborate;
    std::optional<Specialty> source_role;
    std::optional<Specialty> target_role;
    CollaborationViewInput snapshot;
    std::string message;
};

RouteBuilderState start_route_builder(const RouteForm& form, const CollaborationViewInput& card_input);
Result<void> apply_route_to_graph(Graph& graph, const RouteBuilderState& builder, AgentId source,
                                  const std::vector<CollaborationCandidate>& rows);
// The form that "Edit" loads for a link seen from the subject's card.
RouteForm edit_form_for(const Link& link, AgentId subject);
// The route name field holds at most 100 characters and the rule text field
// at most 4096; a longer text keeps its first ones, cut between characters.
inline constexpr std::size_t kRouteLabelChars = 100;
inline constexpr std::size_t kRuleTextChars = 4096;
void keep_first_characters(std::string& text, std::size_t count);
inline void limit_route_label(std::string& label) { keep_first_characters(label, kRouteLabelChars); }

// ---- the editors' state between frames, per window

struct AgentCardCollaborationState {
    std::string revision;
    Graph draft;
    std::optional<Graph> pending;
    double pending_since = 0.0;  // seconds
    std::string message;
};

inline constexpr double kPendingConfirmSeconds = 10.0;

void toggle_draft_role(Graph& draft, AgentId agent, Specialty role);
// Removes the link and its rules; a form editing it goes back to the default.
void remove_draft_link(Graph& draft, const Link& link, RouteForm& form);
// Steps before drawing: adopt a confirmed change, reset on another revision,
// roll back a change unconfirmed after 10 seconds.
void refresh_card_state(AgentCardCollaborationState& state, const CollaborationViewInput& input, double now);
// After drawing: the command when the draft differs from the workspace's graph.
std::optional<CollaborationCommand> card_command(AgentCardCollaborationState& state,
                                                 const CollaborationViewInput& input, double now);

// The editors' shared slots (link details request and state, route builder,
// canvas pick, cards, forms, popups), kept in the page state the window owns
// rather than in the toolkit's id store: one typed owner per window.
struct CollaborationEditors {
    std::optional<LinkDetailsRequest> details_request;
    std::optional<LinkDetailsState> details;
    std::optional<RouteBuilderState> builder;
    std::optional<CampusRowKey> canvas_pick;
    std::map<AgentId, AgentCardCollaborationState> cards;
    std::map<AgentId, RouteForm> forms;
    std::map<AgentId, bool> links_open;
    // The LINK DETAILS panel's height as the user dragged it; none: the default.
    std::optional<float> details_height;
    float details_height_at_press = 0.0f;  // while its edge is dragged
};

void request_link_details(CollaborationEditors& editors, const std::string& key, const Link& link);
// The pending link selection, left in place or taken.
std::optional<LinkDetailsRequest> peek_link_selection_request(const CollaborationEditors& editors);
std::optional<LinkDetailsRequest> take_link_selection_request(CollaborationEditors& editors);
// The desk clicked on the canvas, handed to the destination picker once.
void hand_agent_to_route_picker(CollaborationEditors& editors, CampusRowKey row);
std::optional<CampusRowKey> take_route_destination_handoff(CollaborationEditors& editors);
// A new route builder from the form, dropping a click handed over before it.
void open_route_draft(CollaborationEditors& editors, const RouteForm& form, const CollaborationViewInput& card_input);
// Ends the open link details, or keeps them unless `close`.
void forget_link_details_state(CollaborationEditors& editors);
void store_or_forget_link_details_state(CollaborationEditors& editors, bool close);
// Drops an agent card's route form.
void forget_route_editor_draft(CollaborationEditors& editors, AgentId card);
// Ends the builder when `close`, else keeps it.
void store_or_close_route_draft(CollaborationEditors& editors, bool close);
bool link_details_is_open_for(const CollaborationEditors& editors, const std::string& key);
std::optional<Link> selected_link_details_link(const CollaborationEditors& editors, const std::string& key);
bool collaboration_editor_is_open_for(const CollaborationEditors& editors, const std::string& key);

// Link details steps 1 to 3: takes the request, ends a state of another key,
// reloads an untouched draft whose workspace moved on.
void refresh_link_details(CollaborationEditors& editors, const CollaborationViewInput& input);

// The builder's per-frame check: ends it on a key or revision change, lost
// editing, a source without a row, or Escape; then draws the banner (which
// may cancel the builder) and, while the builder lasts, fills the overlay's
// route fields.
void refresh_collaboration_editor_state(CollaborationEditors& editors, const CollaborationViewInput& input,
                                        CampusCollaborationOverlay& overlay, bool escape_pressed,
                                        const std::function<void(CollaborationEditors&)>& draw_banner = {});

// The destination picker without its window: consumes the canvas pick and
// applies the route when the target's role is known. `role_chosen` is the
// role the window's tiles chose this frame (none: no choice).
struct PickerStep {
    bool ask_role = false;  // show the "Choose destination role" window
    std::optional<CollaborationCommand> command;
};
PickerStep step_route_destination_picker(CollaborationEditors& editors, const CollaborationViewInput& input,
                                         std::optional<std::optional<Specialty>> role_chosen, bool cancel,
                                         bool choose_another);

}  // namespace vantoril::campus
