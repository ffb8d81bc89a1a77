#include "conversation/console_state.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "base/selection_steps.h"
#include "base/text.h"
#include "base/utf8.h"

namespace vantoril::conversation {

namespace {

std::atomic<std::uint64_t> next_console_uid{1};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A cut output is a head of at most the limit followed by the marker; it stays as it is.
bool is_cut_output(std::string_view output) {
    return output.size() > kConsoleOutputLimit && output.ends_with(kOutputTruncatedMarker) &&
           output.size() - kOutputTruncatedMarker.size() <= kConsoleOutputLimit;
}

void cut_output(std::string& output) {
    if (output.size() <= kConsoleOutputLimit || is_cut_output(output)) return;
    std::size_t cut = kConsoleOutputLimit;
    while (cut > 0 && is_continuation_byte(output[cut])) --cut;
    output.resize(cut);
    output += kOutputTruncatedMarker;
}

void remove_row_at(StructuredConsole& console, std::size_t index) {
    const std::string id = console.rows[index].id;
    console.rows.erase(console.rows.begin() + static_cast<std::ptrdiff_t>(index));
    console.expanded_tool_groups.erase(id);
    std::erase_if(console.item_rows, [&](const auto& entry) { return entry.second == id; });
    std::erase(console.queued_rows, id);
    if (console.selection && (console.selection->anchor.row_id == id || console.selection->focus.row_id == id))
        console.selection.reset();
    if (console.reading_anchor && console.reading_anchor->row_id == id) console.reading_anchor.reset();
    console.trimmed = true;
}

}  // namespace

ConsoleEntry console_entry_of(ConsoleRow row) {
    ConsoleEntry entry;
    entry.row() = std::move(row);
    refresh_console_row_text(entry);
    return entry;
}

StructuredConsole new_conversation_state() {
    StructuredConsole console;
    console.uid = next_console_uid.fetch_add(1, std::memory_order_relaxed);
    return console;
}

std::size_t insert_console_row(StructuredConsole& console, ConsoleEntry entry) {
    const auto at = std::lower_bound(console.rows.begin(), console.rows.end(), entry.key,
                                     [](const ConsoleEntry& row, const RowKey& key) { return row.key < key; });
    const auto index = static_cast<std::size_t>(at - console.rows.begin());
    console.rows.insert(at, std::move(entry));
    return index;
}

void replace_console_row_output(ConsoleEntry& entry, std::string_view text) {
    entry.output.assign(text);
    refresh_console_row_text(entry);
}

void append_console_row_output(ConsoleEntry& entry, std::string_view text) {
    // Once cut, the row keeps the head of its output; later output is dropped.
    if (!is_cut_output(entry.output)) entry.output.append(text);
    refresh_console_row_text(entry);
}

void refresh_console_row_text(ConsoleEntry& entry) {
    cut_output(entry.output);
    entry.display_text.clear();
    if (entry.panel == Panel::Command) {
        if (entry.command) entry.display_text += "$ " + *entry.command + "\n";
        if (entry.cwd) entry.display_text += "cwd: " + *entry.cwd + "\n";
    }
    entry.display_text += entry.output;
    entry.revision += 1;
    entry.display_chars = base::utf8_char_count(entry.display_text);
    entry.line_chars.clear();
    std::string_view rest = entry.display_text;
    for (;;) {
        const std::size_t end = rest.find('\n');
        entry.line_chars.push_back(base::utf8_char_count(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (entry.line_chars.size() >= 2 && entry.line_chars.back() == 0 && entry.display_text.ends_with('\n'))
        entry.line_chars.pop_back();
    entry.longest_line_chars = *std::max_element(entry.line_chars.begin(), entry.line_chars.end());
    entry.layout = RowLayoutCache{};
}

std::optional<std::size_t> find_console_row(const StructuredConsole& console, std::string_view id) {
    for (std::size_t i = 0; i < console.rows.size(); ++i)
        if (console.rows[i].id == id) return i;
    return std::nullopt;
}

void clamp_console_anchors(StructuredConsole& console, std::string_view row_id, std::uint64_t chars) {
    auto clamp = [&](const std::string& id, std::optional<std::uint64_t>& offset) {
        if (id == row_id && offset && *offset > chars) offset = chars;
    };
    if (console.selection) {
        clamp(console.selection->anchor.row_id, console.selection->anchor.offset);
        clamp(console.selection->focus.row_id, console.selection->focus.offset);
    }
    if (console.reading_anchor) clamp(console.reading_anchor->row_id, console.reading_anchor->offset);
}

void enforce_console_bounds(StructuredConsole& console) {
    std::size_t text_bytes = 0;
    for (const ConsoleEntry& row : console.rows) text_bytes += row.title.size() + row.output.size();
    while (!console.rows.empty() && (console.rows.size() > kConsoleRowLimit || text_bytes > kConsoleTextLimit)) {
        const auto inactive = std::find_if(console.rows.begin(), console.rows.end(),
                                           [](const ConsoleEntry& row) { return !row.active; });
        const std::size_t index = inactive == console.rows.end()
                                      ? 0
                                      : static_cast<std::size_t>(inactive - console.rows.begin());
        text_bytes -= console.rows[index].title.size() + console.rows[index].output.size();
        remove_row_at(console, index);
    }
    while (console.turns.size() > kConsoleTurnLimit) {
        // The oldest record, by when it was set, that no row belongs to.
        const std::optional<TurnKey> unreferenced = base::pick_unreferenced_cache_entry(
            console.turns, console.rows, [](const TurnRecord& record) { return record.started; },
            [](const ConsoleEntry& row, const TurnKey& key) { return row.epoch == key.first && row.turn == key.second; });
        if (!unreferenced) break;
        console.turns.erase(*unreferenced);
    }
    while (console.groups.size() > kConsoleGroupLimit) console.groups.erase(console.groups.begin());
}

std::string append_local_console_row(StructuredConsole& console, std::string_view name, std::string_view text,
                                     Author author, Severity severity) {
    saturating_raise(console.local_count);
    saturating_raise(console.sequence);
    ConsoleEntry entry;
    entry.id = fmt::format("local-{}", console.local_count);
    entry.key = RowKey{console.epoch, console.sequence, kOtherRowClass, console.sequence};
    entry.epoch = console.epoch;
    entry.panel = Panel::Text;
    entry.name = std::string(name);
    entry.output = std::string(text);
    entry.author = author;
    entry.severity = severity;
    refresh_console_row_text(entry);
    std::string id = entry.id;
    insert_console_row(console, std::move(entry));
    saturating_raise(console.change_count);
    if (!console.following) saturating_raise(console.unread);
    enforce_console_bounds(console);
    return id;
}

void append_console_status_row(StructuredConsole& console, std::string_view source, std::string_view text,
                               Severity severity) {
    append_local_console_row(console, source, text, Author::Local, severity);
}

void append_agent_message_row(StructuredConsole& console, std::string_view text) {
    const std::string name = console.display_name;
    append_local_console_row(console, name, text, Author::Agent, Severity::Neutral);
}

void set_console_provider_label(StructuredConsole& console, std::string_view label) {
    if (console.provider == label) return;
    saturating_raise(console.change_count);
    console.provider = std::string(label);
}

void set_console_display_name(StructuredConsole& console, std::string_view name) {
    if (console.display_name == name) return;
    saturating_raise(console.change_count);
    console.display_name = std::string(name);
}

void align_console_epoch(StructuredConsole& console, std::uint64_t generation) {
    if (console.session_generation == generation) return;
    saturating_raise(console.change_count);
    console.session_generation = generation;
    if (generation > console.epoch) console.epoch = generation;
    else saturating_raise(console.epoch);
    saturating_raise(console.epoch_changes);
    // A new process numbers its requests afresh.
    console.asked_approvals.clear();
}

ConsoleLayout console_layout(const StructuredConsole& console) {
    if (console.assistant_layout) return ConsoleLayout::Assistant;
    if (console.chat_layout) return ConsoleLayout::Chat;
    return ConsoleLayout::Console;
}

}  // namespace vantoril::conversation
