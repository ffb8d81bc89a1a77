/*
 * Carries the user's side of a turn to the CLI: a prompt starts one, a queued message joins it
 * while it runs, and an interrupt asks for it to stop. The functions share the conversation's busy
 * flag, active turn and queued messages. Prompts need an initialized, idle conversation and queued
 * messages a busy one, so the two exclude each other. Each checks its input, sends its frame and
 * only then records the message as sent.
 */
#include "agents/claude/claude_prompt.h"

#include <limits>

#include "agents/claude/claude_wire.h"
#include "base/text.h"

namespace vantoril::agents {

Result<std::uint64_t> send_claude_prompt(ClaudeConversation& c, std::string_view text, std::uint8_t origin,
                                         DeliveryRef delivery) {
    if (!c.initialized || c.busy || c.active_turn) return fail("Wait for the active turn to finish");
    if (!c.display.fatal_error.empty()) return fail(c.display.fatal_error);
    if (text.size() > claude_prompt_limit || base::is_blank(text)) return fail("Enter a prompt up to 64 KiB");
    // The number is taken before the send: a failed send still uses it up.
    std::uint64_t seq = c.turn_counter == 0 ? 1 : c.turn_counter;
    // A counter of 0 gives turn 1 and leaves 2 for the next; at the largest value it stays there
    // instead of wrapping to 0.
    c.turn_counter = seq == std::numeric_limits<std::uint64_t>::max() ? seq : seq + 1;
    VANTORIL_TRY(send_acp_frame(c, claude_prompt_line(text)));
    // From here the prompt is sent, so the previous turn's reply, flags and streamed texts are
    // reset. A failed send returns above and leaves them as they were.
    c.active_turn = ActiveTurn{delivery, seq, origin};
    c.wire.turn_sent_ms = claude_clock_ms();
    c.turn_announced = false;
    c.turn_reply_overflowed = false;
    c.turn_reply.clear();
    c.wire.interrupt_requested = false;
    c.wire.usage_limit_reached = false;
    c.wire.assistant_message_id.reset();
    c.wire.streamed_texts.clear();
    c.display.append_acp_message_chunk("You", text, std::nullopt);
    c.display.end_unnamed_message();
    c.display.last_error.clear();
    c.setting_error.clear();
    c.busy = true;
    c.turn_tool_calls.clear();
    // Tasks still running outlive the turn that began them and stay listed; finished ones are
    // cleared.
    std::erase_if(c.tasks, [](const ProviderTask& t) { return t.status != TaskStatus::Running; });
    c.queued_user_messages.clear();
    return seq;
}

Result<std::optional<std::uint64_t>> queue_claude_message(ClaudeConversation& c, std::string_view text) {
    constexpr std::string_view unavailable = "The conversation cannot take a message right now";
    if (!c.initialized || !c.busy || !c.session_id)
        return fail(std::string(c.busy ? unavailable : "No turn is running; send it as a prompt"));
    if (!c.display.fatal_error.empty()) return fail(std::string(unavailable));
    if (text.size() > claude_prompt_limit || base::is_blank(text)) return fail("Enter a message up to 64 KiB");
    // Counts the messages recorded since the turn's prompt, which clears the list; with 8 held, a
    // ninth is refused.
    if (c.queued_user_messages.size() >= claude_queued_messages_max)
        return fail("Too many messages are waiting; let Claude read them first");
    // The uuids count up with the control request ids.
    std::string uuid = "quarryden-steer-" + std::to_string(c.wire.next_control_id++);
    VANTORIL_TRY(send_acp_frame(c, claude_queued_message_line(text, uuid)));
    c.queued_user_messages.push_back({uuid, std::string(text), "queued"});
    // Ending the open message on both sides keeps this text apart from the chunks before and after
    // it.
    c.display.end_unnamed_message();
    c.display.append_acp_message_chunk("You", text, std::nullopt);
    c.display.end_unnamed_message();
    c.display.append_recent_activity_text("Message queued for the running turn");
    if (!c.active_turn) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(c.active_turn->seq);
}

Result<void> interrupt_claude_turn(ClaudeConversation& c) {
    // The control request needs no session id: a turn sent before the CLI
    // named its session is interrupted all the same.
    if (!c.initialized || c.process.exited) return fail("No active session");
    // Set before anything is sent and cleared by the next prompt.
    c.wire.interrupt_requested = true;
    // Waiting permission requests are answered before the interrupt goes out, so none is left open
    // for the stopped turn.
    deny_claude_permission_requests(c, "The user stopped this turn in Quarryden");
    json::Object request;
    request.set("subtype", "interrupt");
    return send_claude_control_request(c, json::Value(std::move(request)), {PendingControl::Kind::Interrupt, {}});
}

}  // namespace vantoril::agents
