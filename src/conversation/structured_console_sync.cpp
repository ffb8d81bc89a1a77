#include "conversation/structured_console_sync.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "conversation/console_instructions.h"

namespace vantoril::conversation {

namespace {

constexpr std::string_view kToolStateNames[] = {"pending", "running", "completed", "failed", "cancelled"};
constexpr std::string_view kOutcomeNames[] = {"Completed", "Cancelled", "Failed", "LimitReached", "Unknown"};

std::uint64_t fresh_sequence(StructuredConsole& console) {
    saturating_raise(console.sequence);
    return console.sequence;
}

void notify(StructuredConsole& console) {
    saturating_raise(console.change_count);
    if (!console.following) saturating_raise(console.unread);
    enforce_console_bounds(console);
}

bool manager_turn(const StructuredConsole& console, const ConsoleEvent& event) {
    if (!event.turn) return false;
    auto record = console.turns.find({console.epoch, *event.turn});
    return record != console.turns.end() && record->second.manager;
}

std::optional<std::size_t> item_row(const StructuredConsole& console, const std::string& key) {
    auto found = console.item_rows.find({console.epoch, key});
    if (found == console.item_rows.end()) return std::nullopt;
    return find_console_row(console, found->second);
}


// A provider row of the console's agent; inserted and recorded under the item key.
std::size_t insert_provider_row(StructuredConsole& console, const std::string& item_key, ConsoleRow row,
                                std::uint64_t s, std::uint64_t anchor) {
    row.id = fmt::format("row-{}", s);
    row.name = console.display_name;
    row.author = Author::Agent;
    row.key = RowKey{console.epoch, anchor, kOtherRowClass, s};
    row.epoch = console.epoch;
    console.item_rows[{console.epoch, item_key}] = row.id;
    return insert_console_row(console, console_entry_of(std::move(row)));
}

// Anchor and turn of an item whose start was not observed: its group's, else its own.
std::pair<std::uint64_t, std::optional<std::uint64_t>> unstarted_anchor(StructuredConsole& console,
                                                                       const ConsoleEvent& event, std::uint64_t s) {
    if (event.group) return resolve_row_anchor(console, event, s);
    return {s, std::nullopt};
}

void note_activity(StructuredConsole& console, const ConsoleEvent& event, const std::string& title) {
    if (manager_turn(console, event)) return;
    console.activity = title;
    if (!console.current_turn && event.turn) console.current_turn = TurnKey{console.epoch, *event.turn};
}

void turn_started(StructuredConsole& console, const ConsoleEvent& event) {
    console.turn_outcome = TurnOutcome::None;
    console.last_turn_note.reset();
    console.activity.reset();
    if (event.state == kContinuedTurnOrigin)
        append_local_console_row(console, "Quarryden", kContinuedOnItsOwn, Author::Local, Severity::Ok);
    if (event.state == kManagerTurnOrigin || !event.turn) console.current_turn.reset();
    else console.current_turn = TurnKey{console.epoch, *event.turn};
    std::uint64_t anchor = fresh_sequence(console);

    std::optional<std::string> lead;
    if (event.client_turn) {
        if (auto listed = console.turn_rows.find(*event.client_turn); listed != console.turn_rows.end()) {
            std::vector<std::string> ids = std::move(listed->second);
            console.turn_rows.erase(listed);
            for (const std::string& id : ids)
                if (auto index = find_console_row(console, id)) {
                    console.rows[*index].turn = event.turn;
                    saturating_raise(console.rows[*index].revision);
                }
            if (!ids.empty()) lead = ids.front();
        }
    } else if (event.state != kManagerTurnOrigin && !console.queued_rows.empty()) {
        lead = console.queued_rows.front();
        console.queued_rows.pop_front();
    }
    std::optional<std::size_t> lead_index = lead ? find_console_row(console, *lead) : std::nullopt;
    if (lead_index) anchor = console.rows[*lead_index].key.anchor;

    if (event.turn) {
        console.turns[{console.epoch, *event.turn}] =
            TurnRecord{anchor, std::chrono::steady_clock::now(), event.at_ms, event.state == kManagerTurnOrigin};
        if (event.group) console.groups[{console.epoch, *event.group}] = GroupAnchor{event.turn, anchor};
        if (lead_index) {
            console.rows[*lead_index].turn = event.turn;
            saturating_raise(console.rows[*lead_index].revision);
        }
    } else if (event.group) {
        console.groups[{console.epoch, *event.group}] = GroupAnchor{std::nullopt, anchor};
    }
    enforce_console_bounds(console);
}

void text_event(StructuredConsole& console, const ConsoleEvent& event, bool completed) {
    if (manager_turn(console, event)) return;
    const std::uint64_t s = fresh_sequence(console);
    const std::string key = "i:" + event.item;
    if (auto index = item_row(console, key)) {
        ConsoleEntry& row = console.rows[*index];
        if (completed) {
            replace_console_row_output(row, event.text);
            row.active = false;
        } else {
            append_console_row_output(row, event.text);
        }
        clamp_console_anchors(console, console.rows[*index].id, console.rows[*index].display_chars);
        notify(console);
        return;
    }
    auto [anchor, turn] = resolve_row_anchor(console, event, s);
    ConsoleRow row;
    row.panel = Panel::Text;
    row.output = event.text;
    row.active = !completed;
    row.severity = Severity::Neutral;
    row.turn = turn;
    row.at_ms = event.at_ms;
    insert_provider_row(console, key, std::move(row), s, anchor);
    notify(console);
}

void item_started(StructuredConsole& console, const ConsoleEvent& event) {
    const std::uint64_t s = fresh_sequence(console);
    const Panel panel =
        event.item_type == "commandExecution" || event.item_type == "fileChange" ? Panel::Command : Panel::Tool;
    const std::string key = "t:" + event.item;
    const std::string title = event.title.value_or("");
    if (auto index = item_row(console, key)) {
        ConsoleEntry& row = console.rows[*index];
        if (row.start_missing) {
            auto [anchor, turn] = resolve_row_anchor(console, event, s);
            row.title = title;
            row.panel = panel;
            row.start_missing = false;
            row.placement_fixed = true;
            row.turn = turn;
            if (!row.at_ms) row.at_ms = event.at_ms;
            merge_command_details(row, event.details);
            refresh_console_row_text(row);
            move_console_row_placement(console, *index, RowKey{console.epoch, anchor, kOtherRowClass, row.key.sequence});
        }
    } else {
        auto [anchor, turn] = resolve_row_anchor(console, event, s);
        ConsoleRow row;
        row.panel = panel;
        row.title = title;
        row.status = "running";
        row.active = true;
        row.placement_fixed = true;
        row.severity = Severity::Neutral;
        row.turn = turn;
        row.at_ms = event.at_ms;
        merge_command_details(row, event.details);
        insert_provider_row(console, key, std::move(row), s, anchor);
    }
    note_activity(console, event, title);
    notify(console);
}

void tool_event(StructuredConsole& console, const ConsoleEvent& event) {
    const std::uint64_t s = fresh_sequence(console);
    const std::string key = "t:" + event.item;
    std::optional<std::size_t> index = item_row(console, key);
    if (!index) {
        auto [anchor, turn] = unstarted_anchor(console, event, s);
        ConsoleRow row;
        row.panel = Panel::Tool;
        row.start_missing = true;
        row.turn = turn;
        row.at_ms = event.at_ms;
        index = insert_provider_row(console, key, std::move(row), s, anchor);
    }
    ConsoleEntry& row = console.rows[*index];
    if (event.title) row.title = *event.title;
    merge_command_details(row, event.details);
    const std::uint8_t state = event.state < 5 ? event.state : 0;
    row.active = state == 0 || state == 1;
    if (event.output) row.output = *event.output;
    refresh_console_row_text(row);
    row.status = std::string(kToolStateNames[state]);
    const bool exit_failed = row.exit_code && *row.exit_code != 0;
    switch (state) {
    case 2: row.severity = exit_failed ? Severity::Bad : row.late_output ? Severity::Warn : Severity::Ok; break;
    case 3: row.severity = Severity::Bad; break;
    case 4: row.severity = Severity::Warn; break;
    default: row.severity = exit_failed ? Severity::Bad : Severity::Neutral; break;
    }
    if (row.panel != Panel::Text) note_activity(console, event, row.title);
    clamp_console_anchors(console, console.rows[*index].id, console.rows[*index].display_chars);
    notify(console);
}

void command_output(StructuredConsole& console, const ConsoleEvent& event) {
    const std::uint64_t s = fresh_sequence(console);
    const std::string key = "t:" + event.item;
    std::optional<std::size_t> index = item_row(console, key);
    if (!index) {
        auto [anchor, turn] = unstarted_anchor(console, event, s);
        ConsoleRow row;
        row.panel = Panel::Command;
        row.status = "running";
        row.active = true;
        row.start_missing = true;
        row.turn = turn;
        row.at_ms = event.at_ms;
        index = insert_provider_row(console, key, std::move(row), s, anchor);
    }
    ConsoleEntry& row = console.rows[*index];
    append_console_row_output(row, event.text);
    if (!row.active) {
        row.late_output = true;
        row.severity = Severity::Warn;
    }
    clamp_console_anchors(console, console.rows[*index].id, console.rows[*index].display_chars);
    notify(console);
}

// A row of the turn's group, after what the turn showed so far.
void place_in_turn(StructuredConsole& console, const std::string& id, std::optional<std::uint64_t> turn) {
    if (!turn) return;
    auto record = console.turns.find({console.epoch, *turn});
    if (record == console.turns.end()) return;
    if (auto index = find_console_row(console, id)) {
        ConsoleEntry& row = console.rows[*index];
        row.turn = turn;
        move_console_row_placement(console, *index, RowKey{console.epoch, record->second.anchor, kOtherRowClass,
                                                           row.key.sequence});
    }
}

void approval_asked(StructuredConsole& console, const ConsoleEvent& event) {
    auto& asked = console.asked_approvals;
    std::erase_if(asked, [&](const AskedApproval& entry) { return entry.request_id == event.item; });
    if (asked.size() >= kConsoleAskedApprovalLimit) asked.pop_front();
    asked.push_back({event.item, event.title.value_or(""), event.question});
}

// What the person (or the permission mode) answered stays in the transcript.
void approval_answered(StructuredConsole& console, const ConsoleEvent& event) {
    if (manager_turn(console, event)) return;
    auto& asked = console.asked_approvals;
    auto found = std::find_if(asked.begin(), asked.end(),
                              [&](const AskedApproval& entry) { return entry.request_id == event.item; });
    AskedApproval request = found != asked.end() ? *found : AskedApproval{};
    if (found != asked.end()) asked.erase(found);
    if (request.title.empty()) request.title = "Tool";
    const bool allowed = event.state != 0;
    std::string_view word = request.question ? (allowed ? "Answered" : "Not answered")
                                             : (allowed ? "Allowed" : "Refused");
    const std::string id =
        append_local_console_row(console, request.question ? "question" : "permission",
                                 fmt::format("{} \u00B7 {}", word, request.title), Author::Local,
                                 allowed ? Severity::Ok : Severity::Warn);
    place_in_turn(console, id, event.turn);
}

std::string worked_for(std::uint64_t seconds) {
    if (seconds < 60) return fmt::format("Worked for {}s", seconds);
    return fmt::format("Worked for {}m {}s", seconds / 60, seconds % 60);
}

void turn_ended(StructuredConsole& console, const ConsoleEvent& event) {
    const std::uint8_t outcome = event.outcome < 5 ? event.outcome : 4;
    console.turn_outcome = static_cast<TurnOutcome>(outcome);
    std::optional<TurnRecord> record;
    if (event.turn)
        if (auto found = console.turns.find({console.epoch, *event.turn}); found != console.turns.end())
            record = found->second;
    // An end without a turn closes the rows without one: a provider that
    // numbers no turns leaves none of its rows running.
    for (ConsoleEntry& row : console.rows) {
        if (row.epoch != console.epoch || row.turn != event.turn) continue;
        saturating_raise(row.revision);
        row.active = false;
        if (row.status == "running") row.status = "ended";
    }

    std::string name = "turn";
    std::string text;
    Severity severity = Severity::Ok;
    if (outcome == 0) {
        if (!record) {
            text = "Work completed";
        } else {
            std::uint64_t seconds = 0;
            if (event.at_ms && record->at_ms) {
                seconds = *event.at_ms > *record->at_ms ? (*event.at_ms - *record->at_ms) / 1000 : 0;
            } else {
                auto elapsed = std::chrono::steady_clock::now() - record->started;
                seconds = static_cast<std::uint64_t>(
                    std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
            }
            text = worked_for(seconds);
        }
    } else {
        severity = outcome == 2 || outcome == 4 ? Severity::Bad : Severity::Warn;
        if (event.state == kManagerTurnOrigin) {
            name = "manager";
            text = fmt::format("Manager turn ended {}; no completed decision to apply.", kOutcomeNames[outcome]);
        } else {
            text = std::string(kOutcomeNames[outcome]);
        }
    }
    console.last_turn_note = text;
    console.activity.reset();
    console.current_turn.reset();
    const std::string id = append_local_console_row(console, name, text, Author::Local, severity);
    place_in_turn(console, id, event.turn);
}

}  // namespace

ConsoleEvent console_event_of(const StructuredConsole& console, const agents::ConversationEntry& entry) {
    namespace ev = agents::event;
    ConsoleEvent out;
    out.kind = agents::event_tag(entry.event);
    out.turn = entry.turn;
    out.at_ms = entry.timestamp_ms;
    out.details = CommandDetails{entry.exit_code, entry.duration_ms, entry.command, entry.cwd};
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::TurnStarted>) {
                out.state = e.origin;
                if (entry.turn && console.turn_rows.contains(*entry.turn)) out.client_turn = entry.turn;
            } else if constexpr (std::is_same_v<E, ev::AgentMessageDelta> || std::is_same_v<E, ev::AgentMessage>) {
                out.item = e.message_id;
                out.text = e.text;
            } else if constexpr (std::is_same_v<E, ev::ToolStarted>) {
                out.item = e.id;
                out.title = e.title;
                out.item_type = e.kind;
            } else if constexpr (std::is_same_v<E, ev::ToolUpdated>) {
                out.item = e.id;
                out.state = static_cast<std::uint8_t>(e.status);
                out.title = e.title;
                out.output = e.output;
            } else if constexpr (std::is_same_v<E, ev::ToolFinished>) {
                out.item = e.id;
                out.state = static_cast<std::uint8_t>(e.status);
                out.title = e.title;
                out.output = e.output;
            } else if constexpr (std::is_same_v<E, ev::CommandOutput>) {
                out.item = e.item_id;
                out.text = e.text;
            } else if constexpr (std::is_same_v<E, ev::ApprovalRequested>) {
                out.item = e.request_id;
                out.title = e.title;
                out.question = e.question;
            } else if constexpr (std::is_same_v<E, ev::ApprovalResolved>) {
                out.item = e.request_id;
                out.state = e.allowed ? 1 : 0;
            } else if constexpr (std::is_same_v<E, ev::TurnEnded>) {
                out.state = e.origin;
                out.outcome = static_cast<std::uint8_t>(e.outcome);
            } else if constexpr (std::is_same_v<E, ev::Notice>) {
                out.message = e.text;
                out.tone = e.tone;
            } else if constexpr (std::is_same_v<E, ev::StreamClosed>) {
                out.message = e.text;
            }
        },
        entry.event);
    return out;
}

std::pair<std::uint64_t, std::optional<std::uint64_t>> resolve_row_anchor(StructuredConsole& console,
                                                                          const ConsoleEvent& event,
                                                                          std::uint64_t fresh) {
    if (!event.group) {
        if (event.turn)
            if (auto record = console.turns.find({console.epoch, *event.turn}); record != console.turns.end())
                return {record->second.anchor, event.turn};
        return {fresh, event.turn};
    }
    auto [slot, added] = console.groups.try_emplace({console.epoch, *event.group}, GroupAnchor{event.turn, fresh});
    if (!slot->second.turn && event.turn) slot->second.turn = event.turn;
    return {slot->second.anchor, slot->second.turn};
}

void merge_command_details(ConsoleRow& row, const CommandDetails& details) {
    if (details.exit_code) row.exit_code = details.exit_code;
    if (details.duration_ms) row.duration_ms = details.duration_ms;
    if (details.command) row.command = details.command;
    if (details.cwd) row.cwd = details.cwd;
}

void sync_console_with_provider_session(StructuredConsole& console, const ConsoleEvent& event) {
    saturating_raise(console.change_count);
    switch (static_cast<ConsoleEventKind>(event.kind)) {
    case ConsoleEventKind::TurnActive: console.turn_outcome = TurnOutcome::None; return;
    case ConsoleEventKind::TurnStarted: turn_started(console, event); return;
    case ConsoleEventKind::TextDelta: text_event(console, event, false); return;
    case ConsoleEventKind::TextCompleted: text_event(console, event, true); return;
    case ConsoleEventKind::ItemStarted: item_started(console, event); return;
    case ConsoleEventKind::ToolCallUpdate:
    case ConsoleEventKind::ToolCall: tool_event(console, event); return;
    case ConsoleEventKind::CommandOutputDelta: command_output(console, event); return;
    case ConsoleEventKind::ApprovalAsked: approval_asked(console, event); return;
    case ConsoleEventKind::ApprovalAnswered: approval_answered(console, event); return;
    case ConsoleEventKind::TurnEnded: turn_ended(console, event); return;
    case ConsoleEventKind::Error:
        if (event.tone == agents::NoticeTone::Error) {
            append_local_console_row(console, "error", event.message, Author::Local, Severity::Bad);
            return;
        }
        // A warning or a word for information is the provider's notice, not a
        // failure.
        append_local_console_row(console, "Provider", event.message, Author::Local,
                                 event.tone == agents::NoticeTone::Warning ? Severity::Warn : Severity::Neutral);
        return;
    case ConsoleEventKind::Closed:
        append_local_console_row(console, "closed", event.message, Author::Local, Severity::Bad);
        return;
    }
}

void sync_console_with_entries(StructuredConsole& console, const std::vector<agents::ConversationEntry>& entries) {
    for (const agents::ConversationEntry& entry : entries)
        sync_console_with_provider_session(console, console_event_of(console, entry));
}

}  // namespace vantoril::conversation
