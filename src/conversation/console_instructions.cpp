/*
 * Adds rows for the user's instructions and moves each from waiting to sent, not sent or uncertain
 * as news of its delivery arrives. A row is reached through the send key bound to it or, when no
 * key is bound, by comparing its text, so the text searches skip bound rows.
 * queue_user_instruction_row also remembers the latest composer send, which
 * restore_failed_composer_sends gives back and mark_instruction_sent forgets once it is delivered.
 * Status changes raise both the row's revision and the console's change count, because publication
 * compares the two to find what to send.
 */
#include "conversation/console_instructions.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "json/text_reader.h"

namespace vantoril::conversation {

namespace {

constexpr std::string_view kInstructionPrefix = "User instruction: ";

// Equal texts are not merged, so sending one twice stores it twice. The 101st entry pushes out the
// oldest, and browsing ends because the list it walked has changed.
void remember_sent(ComposerState& composer, std::string_view text) {
    composer.sent_history.emplace_back(text);
    while (composer.sent_history.size() > kSentHistoryLimit) composer.sent_history.pop_front();
    composer.history_browsing = false;
}

// Searches the bindings by their row, the reverse of the map's own lookup, so the cost grows with
// the number of send keys.
bool is_bound(const StructuredConsole& console, std::string_view row_id) {
    return std::any_of(console.send_keys.begin(), console.send_keys.end(),
                       [&](const auto& binding) { return binding.second == row_id; });
}

// Call it after the row is inserted, so that the bounds are enforced on a list that already holds
// it. A view that follows the output adds nothing to the unread count.
void row_added(StructuredConsole& console) {
    saturating_raise(console.change_count);
    if (!console.following) saturating_raise(console.unread);
    enforce_console_bounds(console);
}

ConsoleEntry user_row(const StructuredConsole& console, std::string id, RowKey key, std::string_view status,
                      std::string_view text) {
    ConsoleRow row;
    row.id = std::move(id);
    row.key = key;
    row.author = Author::User;
    row.panel = Panel::Text;
    row.name = "You";
    row.status = std::string(status);
    row.severity = Severity::Neutral;
    row.output = std::string(text);
    row.epoch = console.epoch;
    return console_entry_of(std::move(row));
}

// The row a send key is bound to, when it exists and still waits as "queued".
std::optional<std::size_t> queued_row_of_key(const StructuredConsole& console, std::string_view send_key) {
    auto bound = console.send_keys.find(std::string(send_key));
    if (bound == console.send_keys.end()) return std::nullopt;
    auto index = find_console_row(console, bound->second);
    // Once an outcome has replaced "queued", a second report for the same key finds no row here
    // and changes nothing.
    if (!index || console.rows[*index].status != kQueuedStatus) return std::nullopt;
    return index;
}

}  // namespace

// ---- instruction rows and send outcomes

std::string append_queued_instruction_row(StructuredConsole& console, ComposerState& composer, std::string_view text) {
    saturating_raise(console.local_count);
    saturating_raise(console.sequence);
    const std::uint64_t s = console.sequence;
    // The row normally anchors at its own sequence. Inside a turn of the current epoch that has a
    // record it takes the turn's anchor: with sequence 41 and a turn anchored at 35, the key is
    // {epoch, 35, kOtherRowClass, 41}. A turn left from another epoch is ignored.
    std::uint64_t anchor = s;
    if (console.current_turn && console.current_turn->first == console.epoch)
        if (auto record = console.turns.find(*console.current_turn); record != console.turns.end())
            anchor = record->second.anchor;
    std::string id = fmt::format("local-{}", console.local_count);
    insert_console_row(console, user_row(console, id, RowKey{console.epoch, anchor, kOtherRowClass, s},
                                         kQueuedInstructionStatus, text));
    // Only a draft equal to the sent text is cleared; anything else the user has typed stays.
    if (composer.draft == text) composer.draft.clear();
    remember_sent(composer, text);
    row_added(console);
    return id;
}

void mark_instruction_sent(StructuredConsole& console, ComposerState& composer, std::size_t index,
                           std::string_view text, bool in_turn, std::optional<std::uint64_t> turn) {
    ConsoleEntry& row = console.rows[index];
    saturating_raise(console.change_count);
    saturating_raise(row.revision);
    row.status = std::string(kSentStatus);
    const std::string id = row.id;
    if (console.queued_rows.size() >= kQueuedRowLimit) console.queued_rows.pop_front();
    // With in_turn set but no turn number, the row still goes to the queued list. A turn keeps a
    // list of rows, since several instructions can belong to it.
    if (in_turn && turn) {
        if (console.turn_rows.size() >= kTurnRowLimit) console.turn_rows.erase(console.turn_rows.begin());
        console.turn_rows[*turn].push_back(id);
    } else {
        console.queued_rows.push_back(id);
    }
    remember_sent(composer, text);
    // Forgets the latest composer send once it is delivered, or restore_failed_composer_sends
    // could later hand the delivered text back as a failed one. Row and text must both match, so
    // delivery of an older row leaves the newer send remembered.
    if (console.last_sent_row == id && console.last_sent_text == text) {
        console.last_sent_row.reset();
        console.last_sent_text.reset();
    }
}

void mark_instruction_not_sent(StructuredConsole& console, ComposerState& composer, std::string_view text) {
    // A draft already being written is never overwritten.
    if (composer.draft.empty()) composer.draft = std::string(text);
    for (ConsoleEntry& row : console.rows) {
        // Bound rows are left to the functions that work by send key. Of several equal rows only
        // the first match changes, since the loop returns after it; with no match, a new row
        // reports the failure.
        if (row.author != Author::User || row.status != kQueuedStatus || row.output != text || is_bound(console, row.id))
            continue;
        saturating_raise(console.change_count);
        saturating_raise(row.revision);
        row.status = std::string(kNotSentDraftRetained);
        row.severity = Severity::Bad;
        return;
    }
    append_local_console_row(console, kNotSentDraftRetained, text, Author::User, Severity::Bad);
}

void move_console_row_placement(StructuredConsole& console, std::size_t index, const RowKey& key) {
    ConsoleEntry& row = console.rows[index];
    saturating_raise(console.change_count);
    saturating_raise(row.revision);
    // The row already has this place, so a move deferred earlier is dropped; otherwise it could
    // still take effect later.
    if (row.key == key) {
        row.pending_key.reset();
        return;
    }
    // Moving an end of the selection would change which rows lie between the ends, so only the
    // wish is stored and the key stays as it is.
    if (console.selection && (console.selection->anchor.row_id == row.id || console.selection->focus.row_id == row.id)) {
        row.pending_key = key;
        return;
    }
    // The entry is taken out whole and inserted again under its new key. Indexes and references
    // into the rows that a caller holds are stale after this.
    ConsoleEntry moved = std::move(row);
    console.rows.erase(console.rows.begin() + static_cast<std::ptrdiff_t>(index));
    moved.key = key;
    moved.pending_key.reset();
    insert_console_row(console, std::move(moved));
}

// ---- delivery tracking

void append_queued_delivery_row(StructuredConsole& console, std::string_view row_id, std::string_view text) {
    // A repeated delivery of the same row id adds nothing, not even a sequence number.
    if (find_console_row(console, row_id)) return;
    saturating_raise(console.sequence);
    const std::uint64_t s = console.sequence;
    insert_console_row(console, user_row(console, std::string(row_id),
                                         RowKey{console.epoch, s, kInstructionRowClass, s}, kQueuedStatus, text));
    row_added(console);
}

void queue_user_instruction_row(StructuredConsole& console, ComposerState& composer, std::string_view send_key,
                                std::string_view text) {
    saturating_raise(console.sequence);
    const std::uint64_t s = console.sequence;
    insert_console_row(console, user_row(console, fmt::format("row-{}", s),
                                         RowKey{console.epoch, s, kInstructionRowClass, s}, kQueuedStatus, text));
    row_added(console);
    console.last_sent_text = std::string(text);
    if (composer.draft == text) composer.draft.clear();
    // The row is looked up again because row_added enforces the bounds after the insertion. The
    // sequence raised above makes the new row the highest; with no rows left, nothing is bound.
    auto newest = std::max_element(console.rows.begin(), console.rows.end(),
                                   [](const ConsoleEntry& a, const ConsoleEntry& b) { return a.key.sequence < b.key.sequence; });
    if (newest == console.rows.end()) return;
    const std::string id = newest->id;
    bind_send_key(console, send_key, id);
    console.last_sent_row = id;
}

void track_queued_prompt(StructuredConsole& console, std::string_view key, std::string_view row_id) {
    console.prompt_trackers[std::string(key)] = std::string(row_id);
}

std::vector<std::pair<std::string, std::string>> prune_unqueued_prompt_trackers(
    StructuredConsole& console, const std::vector<PendingPrompt>& pending) {
    std::vector<std::pair<std::string, std::string>> removed;
    for (auto it = console.prompt_trackers.begin(); it != console.prompt_trackers.end();) {
        // Being listed is not enough: a prompt listed with another status loses its tracker just
        // like one that is gone.
        const bool queued = std::any_of(pending.begin(), pending.end(), [&](const PendingPrompt& p) {
            return p.key == it->first && p.status == kQueuedStatus;
        });
        if (queued) {
            ++it;
            continue;
        }
        // The iterator steps on before its node is taken out, so the loop can continue. The node
        // owns both strings, which lets the row be looked up first and the pair moved into the
        // result afterwards.
        auto node = console.prompt_trackers.extract(it++);
        if (auto index = find_console_row(console, node.mapped())) {
            ConsoleEntry& row = console.rows[*index];
            row.status.reset();
            saturating_raise(row.revision);
            saturating_raise(console.change_count);
            if (!console.following) saturating_raise(console.unread);
            // The next measurement lays every row out again.
            console.measured.valid = false;
        }
        removed.emplace_back(std::move(node.key()), std::move(node.mapped()));
    }
    return removed;
}

void bind_send_key(StructuredConsole& console, std::string_view send_key, std::string_view row_id) {
    // Bindings to rows that no longer exist are dropped at each new binding, which keeps the map
    // from growing with old keys. A key bound before is then pointed at the new row.
    std::erase_if(console.send_keys, [&](const auto& binding) { return !find_console_row(console, binding.second); });
    console.send_keys[std::string(send_key)] = std::string(row_id);
}

void mark_sent_by_key(StructuredConsole& console, ComposerState& composer, std::string_view send_key,
                      std::optional<std::uint64_t> client_turn) {
    auto index = queued_row_of_key(console, send_key);
    if (!index) return;
    // The row's own text goes into the recall history.
    const std::string text = console.rows[*index].output;
    mark_instruction_sent(console, composer, *index, text, true, client_turn);
}

void mark_composer_send_outcome(StructuredConsole& console, ComposerState& composer, std::string_view send_key,
                                bool uncertain) {
    auto index = queued_row_of_key(console, send_key);
    if (!index) return;
    ConsoleEntry& row = console.rows[*index];
    // Only the latest composer send can give its text back to the draft. An older row just reads
    // "not sent" or uncertain, and an uncertain send returns no text, since it may have arrived.
    if (console.last_sent_row != row.id) {
        row.status = std::string(uncertain ? kSendOutcomeUncertain : kNotSentStatus);
    } else if (uncertain) {
        row.status = std::string(kSendOutcomeUncertain);
    } else {
        row.status = std::string(kNotSentDraftRetained);
        if (composer.draft.empty()) composer.draft = row.output;
    }
    row.severity = Severity::Bad;
    saturating_raise(row.revision);
    saturating_raise(console.change_count);
}

void restore_failed_composer_sends(StructuredConsole& console, ComposerState& composer) {
    // The exchange empties the field first, so a row id without a binding is forgotten and the
    // remembered text decides below.
    const std::optional<std::string> row = std::exchange(console.last_sent_row, std::nullopt);
    if (row) {
        auto bound = std::find_if(console.send_keys.begin(), console.send_keys.end(),
                                  [&](const auto& binding) { return binding.second == *row; });
        if (bound != console.send_keys.end()) {
            // Put back before the call, because mark_composer_send_outcome compares it with the
            // row to choose the status that retains the draft.
            console.last_sent_row = row;
            const std::string key = bound->first;
            mark_composer_send_outcome(console, composer, key, false);
            // The bound row has dealt with this send; keeping the text would let a later call
            // report it again through the unbound path.
            console.last_sent_text.reset();
            return;
        }
    }
    if (std::optional<std::string> text = std::exchange(console.last_sent_text, std::nullopt))
        mark_instruction_not_sent(console, composer, *text);
}

void confirm_instructions_from_tool_output(StructuredConsole& console, ComposerState& composer,
                                           std::string_view output, bool by_key,
                                           std::optional<std::uint64_t> client_turn) {
    std::optional<std::string_view> first_object;
    // Walks the lines until one starts with a brace. For "running\r\n{...}", the first line ends
    // at index 8, loses its carriage return and is passed over, and the search resumes at 9. An
    // indented object is not recognised.
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '{') {
            first_object = line;
            break;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!first_object) return;
    // Later lines are not tried when this one does not parse or has no "events" array.
    auto parsed = json::parse(*first_object);
    if (!parsed) return;
    const json::Value* events = parsed->find("events");
    if (!events || !events->is_array()) return;
    for (const json::Value& element : events->as_array()) {
        const json::Value* summary = element.find("summary");
        if (!summary || !summary->is_string() || !summary->as_string().starts_with(kInstructionPrefix)) continue;
        // What follows the prefix is the instruction itself: "User instruction: run tests" leaves
        // "run tests".
        const std::string rest(summary->as_string().substr(kInstructionPrefix.size()));
        const json::Value* id = element.find("id");
        // An unsigned id settles the matter by key alone: id 42 looks up "event-42", and when no
        // queued row is bound to it, the text is not tried instead.
        if (by_key && id && id->kind() == json::Kind::Unsigned)
            mark_sent_by_key(console, composer, fmt::format("event-{}", id->as_u64()), client_turn);
        else
            confirm_queued_row_by_text(console, composer, rest);
    }
}

void confirm_queued_row_by_text(StructuredConsole& console, ComposerState& composer, std::string_view text) {
    for (std::size_t i = 0; i < console.rows.size(); ++i) {
        const ConsoleEntry& row = console.rows[i];
        if (row.author != Author::User || row.status != kQueuedStatus || is_bound(console, row.id) ||
            row.display_text != text)
            continue;
        // Without a turn the row id goes to the queued list. The return leaves further rows with
        // the same text waiting for their own confirmation.
        mark_instruction_sent(console, composer, i, text, false, std::nullopt);
        return;
    }
}

void load_console_history(StructuredConsole& console,
                          const std::vector<std::pair<std::string, std::string>>& entries) {
    if (console.history_loaded) return;
    // Set before the check below, so a load refused because of an agent message is not tried again
    // later.
    console.history_loaded = true;
    if (std::any_of(console.rows.begin(), console.rows.end(),
                    [](const ConsoleEntry& r) { return r.author == Author::Agent && r.panel == Panel::Text; }))
        return;
    for (const auto& [speaker, text] : entries) {
        const Author author = base::equal_ignoring_ascii_case(speaker, "you") ? Author::User : Author::Agent;
        const std::string id = append_local_console_row(console, speaker, text, author, Severity::Neutral);
        if (auto index = find_console_row(console, id)) {
            // The person's restored messages were delivered: they read as the live rows did.
            if (author == Author::User) console.rows[*index].status = std::string(kSentStatus);
            // All entries share anchor 0 and keep the sequence they were added with, so entries
            // with sequences 5, 6 and 7 differ only there and stay in conversation order.
            const RowKey key{console.epoch, 0, kOtherRowClass, console.rows[*index].key.sequence};
            move_console_row_placement(console, *index, key);
        }
    }
}

}  // namespace vantoril::conversation
