/*
 * Carries the manager's work to the desks and reports back how it went. A delivery is matched to
 * an open desk by agent id and process generation, its instructions are mirrored as console rows,
 * and then the prompt is composed and handed to the client; the outcome goes to those rows and to
 * the manager. Instructions from remote viewers can reach the console earlier, straight from the
 * command ledger. Both paths name a row by its receipt and bind the delivery's key to it, which
 * lets the later dispatch find the row already there.
 */
#include "desks/delivery_pump.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "collaboration/collaboration_graph.h"
#include "core/manager_filters.h"
#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "document_sync/prompt_bindings.h"
#include "manager/manager_agents.h"
#include "manager/runtime/manager_runtime.h"
#include "workspace_net/remote_actions.h"
#include "desks/agent_sessions.h"
#include "desks/conversation_status.h"
#include "desks/desk_board.h"

namespace vantoril::window {
namespace {

namespace rt = manager::runtime;
using manager::DeliveryKind;
using manager::DeliveryState;

// find_open_agent returns desks that pass this test, which is why its callers dereference `state`
// without checking it. Agent id 0 stands for no agent.
bool open(const AgentSession& a) {
    return a.state && a.facts.agent_id != 0 && !a.facts.closed && !a.facts.exited && !a.state->removal;
}

// Both ids must match, so an agent of another workspace yields null even when its id is right.
const manager::AgentRecord* workspace_agent(const manager::ManagerSnapshot& state, std::uint64_t workspace,
                                            std::uint64_t id) {
    for (const manager::AgentRecord& a : state.agents)
        if (a.id == id && a.workspace_id == workspace) return &a;
    return nullptr;
}

// A console row the delivery stands for: the key the dispatch binds, the
// row's own identity and the text the person wrote.
struct MirroredRow {
    std::string key;
    std::string identity;
    std::string text;
};

// The remote command whose receipt is bound to `key`, else the key itself.
std::string row_identity(const manager::ManagerSnapshot& state, std::uint64_t workspace, const std::string& key) {
    // mirror_remote_instructions names its rows with the same receipt key, so a remote instruction
    // has one identity on both paths.
    for (const manager::Receipt& r : state.remote_commands)
        if (r.workspace == workspace && r.prompt_binding == key) return document_sync::remote_receipt_key(r);
    return key;
}

std::vector<MirroredRow> rows_to_mirror(const manager::ManagerSnapshot& state, const manager::Delivery& d,
                                        const std::string& key) {
    // A user instruction gives one row under the delivery's own key, a control delivery one row
    // for each event collected for it under that event's key. Other kinds give no rows.
    std::vector<MirroredRow> rows;
    if (d.kind == DeliveryKind::UserInstruction) {
        rows.push_back({key, key, d.payload});
    } else if (d.kind == DeliveryKind::Control) {
        for (window::UserInstructionItem& item : window::collect_events_of_control_delivery(state, d.id))
            rows.push_back({item.key, item.key, std::move(item.instruction)});
    }
    // The key stays what the dispatch looks up; the identity changes to the receipt key when a
    // remote command is bound to it.
    for (MirroredRow& row : rows) row.identity = row_identity(state, d.workspace_id, row.key);
    return rows;
}

void mirror_row(conversation::StructuredConsole& console, const MirroredRow& row) {
    // A key bound to a row that still exists adds nothing, so dispatching the same delivery again
    // does not repeat the row. If the bound row is gone, a new one is appended and the key bound
    // again.
    if (auto bound = console.send_keys.find(row.key);
        bound != console.send_keys.end() && conversation::find_console_row(console, bound->second))
        return;
    conversation::append_queued_delivery_row(console, row.identity, row.text);
    conversation::bind_send_key(console, row.key, row.identity);
}

bool provider_connected(const AgentSessionState& s) {
    return s.client && !s.client->starting() && !s.client->exited();
}

}  // namespace

// The origin is used twice by dispatch_delivery: as the number passed to send_turn and, through
// turn_origin_name, as the label of the status row. A kind that matches no case counts as User.
TurnOrigin delivery_turn_origin(DeliveryKind kind) {
    switch (kind) {
        case DeliveryKind::UserInstruction: return TurnOrigin::User;
        case DeliveryKind::Control: return TurnOrigin::Manager;
        case DeliveryKind::Assignment: return TurnOrigin::Assignment;
        case DeliveryKind::Message: return TurnOrigin::Delivery;
        case DeliveryKind::Review: return TurnOrigin::Review;
    }
    return TurnOrigin::User;
}

std::string_view turn_origin_name(TurnOrigin origin) {
    switch (origin) {
        case TurnOrigin::User: return "user";
        case TurnOrigin::Manager: return "manager";
        case TurnOrigin::Assignment: return "assignment";
        case TurnOrigin::Delivery: return "delivery";
        case TurnOrigin::Review: return "review";
    }
    return "user";
}

std::string format_delivery_collaboration_context(const manager::ManagerSnapshot& state,
                                                  const storage::Workspace& workspace, std::uint64_t agent) {
    const storage::Graph& graph = workspace.collaboration;
    std::string out = campus::format_agent_collaboration_context(graph, storage::AgentId{agent});
    const std::set<storage::AgentId> partners = campus::collect_collaboration_partners(graph, storage::AgentId{agent});
    for (const manager::AgentRecord& a : state.agents) {
        // A partner in the graph without an agent record in this workspace gets no line.
        if (a.workspace_id != workspace.id.value() || !partners.contains(storage::AgentId{a.id})) continue;
        out += fmt::format("Linked partner {}: exact quarryden_message agent name {}; specialties: {}; active: {}.\n",
                           a.id, a.display_name, campus::agent_specialties(graph, storage::AgentId{a.id}), a.active ? "true" : "false");
    }
    const bool manager = std::any_of(state.managers.begin(), state.managers.end(),
                                     [&](const manager::ManagerRecord& m) { return m.agent_id == agent; });
    // Ordinary agents stop here with the header and their partners; the handoff routes go to
    // managers alone.
    if (!manager) return out;
    bool handoffs = false;
    for (const storage::Link& link : graph.links) {
        if (link.kind != storage::LinkKind::Handoff) continue;
        // Set before the filters below, so the closing guidance is added for any handoff link,
        // even when its route is left out for lacking specialties or an agent record.
        handoffs = true;
        if (!manager::link_endpoints_hold_specialties(graph, link)) continue;
        const manager::AgentRecord* from = workspace_agent(state, workspace.id.value(), link.from.value());
        const manager::AgentRecord* to = workspace_agent(state, workspace.id.value(), link.to.value());
        if (!from || !to) continue;
        out += fmt::format("Workspace handoff: {} (agent {}, room {}) -> {} (agent {}, room {}). {}\n",
                           from->display_name, from->id, from->group_id, to->display_name, to->id, to->group_id,
                           campus::format_collaboration_link_summary(link));
        const storage::LinkRule* rule = campus::find_link_rule(graph, link);
        // A link without a rule keeps its route line and gets no trigger text.
        if (!rule) continue;
        // The text of a custom rule is withheld from the prompt; the manager is told to ask about
        // it instead.
        if (rule->trigger != storage::RuleTrigger::Custom)
            out += fmt::format(
                "Automatic task-event route: {}. {}. The host records handoff receipts and enforces retry/chain "
                "limits; inspect receipts before creating any successor.\n",
                campus::format_rule_trigger_label(*rule), rule->text);
        else
            out += "This link has an unresolved custom rule draft. Ask for clarification before using its draft "
                   "conditions.\n";
    }
    if (handoffs)
        out += "Typed routes are executed by the host on matching task outcomes after required review. Inspect "
               "handoff receipts before intervening; do not create duplicate successors for waiting or delivered "
               "routes. Resolve escalated or cancelled routes explicitly within your authority, preserving completed "
               "tasks and evidence. Custom drafts remain guidance, not executable conditions or authority to start "
               "unrelated work.\n";
    return out;
}

std::string format_peer_delivery_header(const manager::ManagerSnapshot& state, const manager::Delivery& d) {
    // A message without a sender, or whose sender is no longer in the snapshot, goes out without a
    // header.
    if (d.kind != DeliveryKind::Message || !d.sender_agent_id) return {};
    const manager::AgentRecord* sender = manager::find_agent(state, *d.sender_agent_id);
    if (!sender) return {};
    const std::string correlation = d.correlation_id.value_or(std::string());
    // The delivery id appears twice, as the incoming delivery and as the id to reply to: delivery
    // 12 asks for reply_to_delivery_id 12. A missing correlation id leaves that place in the text
    // empty.
    return fmt::format(
        "Incoming peer delivery {} from {}. To return findings, call quarryden_message with agent {}, correlation_id "
        "{}, and reply_to_delivery_id {}. Reply when useful; do not create acknowledgement loops.\n",
        d.id, sender->display_name, sender->display_name, correlation, d.id);
}

AgentSession* find_open_agent(DeskBoard& board, std::uint64_t agent_id, std::optional<std::uint64_t> generation) {
    // With a generation given, an agent that has since started a new process no longer matches, so
    // work meant for the old process does not reach the new one. Without one, any generation
    // matches.
    for (AgentSession& a : board.agents)
        if (open(a) && a.facts.agent_id == agent_id && (!generation || a.facts.generation == *generation)) return &a;
    return nullptr;
}

bool delivery_target_busy(const AgentSession& session) {
    const AgentSessionState& s = *session.state;
    if (s.pending_prompt && !s.pending_prompt->empty()) return true;
    // A missing client is not busy; dispatch_delivery goes on and refuses with
    // kProviderNotConnected instead. A waiting first prompt counts as busy even without a client.
    if (!s.client) return false;
    return s.client->prompt_waits();
}

std::vector<rt::FailedProviderSetup> collect_launch_setup_failures(const manager::ManagerSnapshot& state,
                                                                   const DeskBoard& board) {
    std::vector<rt::FailedProviderSetup> items;
    for (const manager::LaunchIntent& l : state.launches) {
        if (l.state != DeliveryState::Finished || l.assignment_complete || !l.agent_id) continue;
        // Matched by agent id alone and not through find_open_agent, so a desk that has closed or
        // exited can still report why its setup failed. That is why `state` is checked separately
        // below.
        const auto desk = std::find_if(board.agents.begin(), board.agents.end(),
                                       [&](const AgentSession& a) { return a.facts.agent_id == *l.agent_id; });
        if (desk == board.agents.end() || !desk->state) continue;
        if (auto error = agent_session_setup_error(*desk)) items.push_back({l.requested_by, l.id, std::move(*error)});
    }
    return items;
}

void dispatch_delivery(rt::ManagerRuntime& runtime, DeskBoard& board, const storage::Settings& settings,
                       const manager::Delivery& d, std::uint64_t now_seconds) {
    // Delivery 7 gets the key "delivery-7". `d` is still read after `runtime` has been passed to
    // record_delivery_send_failure, so it must stay valid across that call.
    const std::string key = fmt::format("delivery-{}", d.id);
    const std::vector<MirroredRow> rows = rows_to_mirror(runtime.state, d, key);
    AgentSession* target = find_open_agent(board, d.target_agent_id, d.process_generation);

    std::optional<std::string_view> refusal;
    bool busy = false;
    // Exactly one of `refusal` and `called` is set once the target has been examined: either the
    // prompt was held back, or send_turn was reached. `sent` has meaning only in the second case.
    bool called = false;
    Result<std::uint64_t> sent = fail(std::string(kProviderNotConnected));
    if (!target) {
        refusal = kDeliveryTargetGone;
    } else {
        AgentSessionState& s = *target->state;
        // Rows are added before the busy test, so the person sees the instruction even when the
        // delivery has to wait.
        for (const MirroredRow& row : rows) mirror_row(s.console, row);
        if (delivery_target_busy(*target)) {
            refusal = kDeliveryTargetBusy;
            busy = true;
        } else {
            const TurnOrigin origin = delivery_turn_origin(d.kind);
            // A user instruction already has its own row. A control delivery shows a fixed
            // sentence in place of its payload, the other kinds show the payload itself.
            if (d.kind != DeliveryKind::UserInstruction)
                conversation::append_console_status_row(
                    s.console, turn_origin_name(origin),
                    d.kind == DeliveryKind::Control ? kWorkingOnWorkspaceRequest : std::string_view(d.payload),
                    conversation::Severity::Neutral);
            std::string prompt;
            // The prompt is built as collaboration context, peer header, payload. A desk whose
            // workspace is not in the settings goes without the context.
            if (const auto w = storage::workspace_position(settings, target->facts.workspace_id))
                prompt = format_delivery_collaboration_context(runtime.state, settings.workspaces[*w],
                                                               d.target_agent_id);
            prompt += format_peer_delivery_header(runtime.state, d);
            prompt += d.payload;
            if (!provider_connected(s)) {
                refusal = kProviderNotConnected;
            } else {
                called = true;
                sent = s.client->send_turn(prompt, static_cast<std::uint8_t>(origin), d.id);
            }
        }
    }

    bool deferred = false;
    // The manager decides whether the delivery is to be tried again. If it defers, the block below
    // is skipped and the mirrored rows stay as they are.
    if (refusal) deferred = rt::record_delivery_send_failure(runtime, d.id, *refusal, busy, now_seconds);

    if (target && !deferred) {
        AgentSessionState& s = *target->state;
        if (d.kind == DeliveryKind::UserInstruction) {
            if (called && sent) {
                s.setup_error.clear();
                conversation::mark_sent_by_key(s.console, s.composer, key, *sent);
            } else {
                // `called` tells a send the client turned down from one that was never attempted.
                conversation::mark_composer_send_outcome(s.console, s.composer, key, called);
            }
        } else if (d.kind == DeliveryKind::Control) {
            if (called && sent) {
                // `rows` holds the collected events and not the control delivery itself, so its
                // own key is queued here before it is marked as sent.
                conversation::queue_user_instruction_row(s.console, s.composer, key, d.payload);
                conversation::mark_sent_by_key(s.console, s.composer, key, *sent);
                // The turn's prompt lists the user's instructions it carries.
                conversation::confirm_instructions_from_tool_output(s.console, s.composer, d.payload, true, *sent);
            } else {
                for (const MirroredRow& row : rows)
                    conversation::mark_composer_send_outcome(s.console, s.composer, row.key, called);
            }
        }
    }
    // Covers success and a client's error alike, as `sent` holds either. A refusal was reported
    // above, so the manager hears of a dispatch once.
    if (called) rt::record_delivery_send_outcome(runtime, d.id, sent);
}

void mirror_remote_instructions(RemoteInstructionMirror& mirror, const manager::ManagerSnapshot& state,
                                std::uint64_t revision, DeskBoard& board) {
    // An unchanged revision ends the call before the ledger is read. On the first look the stored
    // revision is empty and never equal.
    if (mirror.revision == revision) return;
    struct Entry {
        std::string identity;
        std::string text;
        std::uint64_t workspace = 0;
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::optional<std::string> binding;
    };
    std::vector<Entry> entries;
    std::set<std::string> shown;
    for (const manager::Receipt& r : state.remote_commands) {
        if (r.outcome != manager::ReceiptState::Queued && r.outcome != manager::ReceiptState::Completed) continue;
        auto action = workspace_net::read_action_from_value(r.command.action);
        if (!action) continue;
        const auto* message = std::get_if<workspace_net::Action::Message>(&action->value);
        if (!message) continue;
        const std::string identity = document_sync::remote_receipt_key(r);
        const bool waiting = r.prompt_binding && document_sync::prompt_binding_pending(r, state);
        // On the first look, a receipt already handled gets no row and one still waiting does;
        // later, any unseen receipt gets one.
        if (!mirror.shown.contains(identity) && (mirror.revision || waiting))
            entries.push_back({identity, message->text, r.workspace, message->agent, message->generation,
                               r.prompt_binding});
        // Recorded even when no row is made. If the first look finds A handled and B waiting, B
        // alone is shown, yet both are remembered, so A does not turn up at the next revision.
        shown.insert(identity);
    }
    // Replaced only after the loop, which still compares against the old set. Receipts that no
    // longer qualify drop out, so the set does not grow without end.
    mirror.shown = std::move(shown);
    mirror.revision = revision;
    for (const Entry& e : entries) {
        AgentSession* a = find_open_agent(board, e.agent, e.generation);
        // The receipt is already remembered at this point, so an instruction whose desk is not
        // open is not tried again by a later look.
        if (!a || a->facts.workspace_id.value() != e.workspace) continue;
        conversation::append_queued_delivery_row(a->state->console, e.identity, e.text);
        // With the key bound, mirror_row finds this row when the delivery is dispatched and adds
        // no second one.
        if (e.binding) conversation::bind_send_key(a->state->console, *e.binding, e.identity);
    }
}

std::optional<std::string> cancel_agent_turn(DeskBoard& board, std::uint64_t agent_id) {
    AgentSession* a = find_open_agent(board, agent_id);
    // No open desk gives the same empty result as a successful interrupt, since no turn is left to
    // report on.
    if (!a) return std::nullopt;
    if (!provider_connected(*a->state)) return std::string(kCancellationPending) + std::string(kProviderNotConnected);
    if (auto done = a->state->client->interrupt(); !done) return std::string(kCancellationPending) + done.error();
    return std::nullopt;
}

Result<app::WorkerLaunch> worker_launch_of(const manager::ManagerSnapshot& state, std::uint64_t launch_id,
                                           const manager::CommandEffect& effect) {
    const auto* worker = std::get_if<manager::CommandEffect::LaunchWorker>(&effect.value);
    if (!worker) return fail(std::string(app::kNotALaunchIntent));
    for (const manager::WorkerTemplate& t : state.templates)
        if (t.id == worker->template_id) {
            app::WorkerLaunch out{launch_id, t.workspace_id, t.group_id, worker->display_name,
                                  t.provider,  t.model,        t.allow_edits};
            // The effort comes from the launch request and not from the template; without a
            // matching request it keeps its default.
            for (const manager::LaunchIntent& intent : state.launches)
                if (intent.id == launch_id) out.reasoning_effort = intent.reasoning_effort;
            return out;
        }
    return fail(std::string(app::kLaunchTemplateRemoved));
}

void show_desk_note(DeskBoard& board, const rt::ConsoleNote& note) {
    AgentSession* a = find_open_agent(board, note.agent_id);
    if (!a) return;
    // A manager notice becomes a status row labelled "manager"; other notes appear as messages of
    // the agent itself and need its name set first.
    if (note.kind == rt::ConsoleNoteKind::ManagerNotice)
        conversation::append_console_status_row(a->state->console, "manager", note.text,
                                                conversation::Severity::Neutral);
    else {
        // A note may come before the frame names the console after the agent.
        conversation::set_console_display_name(a->state->console, a->facts.name);
        conversation::append_agent_message_row(a->state->console, note.text);
    }
}

}  // namespace vantoril::window
