// The Codex app server behind the desks' agent-client interface.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_approvals.h"
#include "agents/codex/codex_models.h"
#include "agents/codex/codex_session.h"
#include "agents/codex/codex_start_worker.h"
#include "core/notices.h"
#include "desks/agent_adapters.h"
#include "desks/agent_approvals.h"
#include "desks/agent_client.h"
#include "json/writer.h"

namespace vantoril::window {
namespace {

constexpr std::string_view kUserInputMethod = "item/tool/requestUserInput";
constexpr std::string_view kFileChangeMethod = "item/fileChange/requestApproval";
constexpr std::string_view kCommandMethod = "item/commandExecution/requestApproval";

// A method that is neither of the two approval methods falls through to the question wording, so
// the card still gets a line for a request this client does not recognise. awaiting_label() falls
// back in the same way.
std::string codex_kind_line(const std::string& method) {
    if (method == kFileChangeMethod) return "Change files";
    if (method == kCommandMethod) return "Run a command";
    return "Answer the agent";
}

// An absent choice stays absent instead of turning into ReadOnly, so "nothing chosen" and "read
// only" remain different for the session. The return after the switch covers a value outside the
// listed cases.
std::optional<agents::CodexPermissions> codex_permissions_of(std::optional<storage::Permissions> p) {
    if (!p) return std::nullopt;
    switch (*p) {
    case storage::Permissions::ReadOnly: return agents::CodexPermissions::ReadOnly;
    case storage::Permissions::Workspace: return agents::CodexPermissions::Workspace;
    case storage::Permissions::Auto: return agents::CodexPermissions::Auto;
    case storage::Permissions::FullAccess: return agents::CodexPermissions::FullAccess;
    }
    return std::nullopt;
}

// Wraps one CodexSession, which is either a blank stand-by or the started session, and live_ tells
// which. Plain getters read c_ in both states, so they need no check. live_ gates what must not
// touch the blank one: polling it, offering the full set of capabilities, and handing it out
// through live_session().
class CodexClient final : public AgentClient,
                          public TurnSettings,
                          public SetupForm,
                          public PeerMessages,
                          public AccountMove,
                          public WindowToolCalls,
                          public ViewerDecisions,
                          public NativeTools {
public:
    // The session is already started here, so live_ is set at once, and with start_ empty the
    // first poll() goes straight to the session.
    explicit CodexClient(std::unique_ptr<agents::CodexSession> session) : c_(std::move(session)), live_(true) {}
    // Until the start's outcome arrives the client answers from a blank session.
    explicit CodexClient(std::unique_ptr<agents::CodexSessionStart> start)
        : c_(std::make_unique<agents::CodexSession>()), start_(std::move(start)) {}

    void poll() override {
        // The outcome is taken first so that a session arriving in this call is also polled in it.
        // While the start is still running live_ is false and the blank session is left alone.
        if (start_) take_start_outcome();
        if (live_) agents::poll_codex_session(*c_);
    }
    bool starting() const override { return start_ != nullptr; }
    bool exited() const override { return c_->process.exited; }
    bool ready() const override { return c_->state; }
    bool busy() const override { return c_->busy; }
    // Either field alone counts as a turn, so one that is known by just one of the two is still
    // reported as running.
    bool turn_running() const override { return c_->current_turn.has_value() || c_->turn_id.has_value(); }
    // A turn starts while other requests wait for their replies.
    bool prompt_waits() const override { return turn_running(); }
    std::optional<std::string> session_id() const override { return c_->thread_id; }
    bool conversation_open() const override { return c_->thread_id.has_value(); }

    std::optional<Result<void>> create_conversation(const std::string& model, bool allow_edits) override {
        // Nullopt means nothing was asked: the session is not ready, is busy, has a turn or
        // already has a thread. A Result means the start was attempted, and it carries that
        // attempt's success or failure.
        if (!c_->state || c_->busy || c_->current_turn || c_->thread_id) return std::nullopt;
        return agents::start_codex_thread(*c_, model, allow_edits);
    }

    bool ask_resume(const std::string& target, const std::optional<std::string>& session_file,
                    bool allow_edits) override {
        // False means the question was not put, so the caller can try again later. True means it
        // was put, not that it worked: a refusal also returns true and leaves its text in
        // last_error.
        if (!c_->state || c_->busy) return false;
        auto asked = agents::resume_codex_thread(*c_, target, allow_edits, session_file);
        if (!asked) c_->last_error = asked.error();
        return true;
    }

    void stop() override {
        // A start under way is given up: its worker is joined and a session it
        // still sends ends with its own teardown.
        if (start_) {
            start_.reset();
            // No session will replace the blank one any more, so it is marked as exited by hand.
            // Without this the client would report neither starting() nor exited() after the start
            // was given up.
            c_->process.exited = true;
        }
        // Runs in both cases, so after an abandoned start it is the blank session that is stopped.
        agents::stop_codex_session(*c_);
    }
    // Codex refuses an idle interrupt itself: a turn may be starting.
    Result<void> interrupt() override { return agents::interrupt_codex_turn(*c_); }
    const std::string& project_dir() const override { return c_->project_dir; }

    Result<std::uint64_t> send_turn(std::string_view text, std::uint8_t origin,
                                    std::optional<std::uint64_t> delivery) override {
        return agents::start_codex_turn(*c_, text, origin, delivery);
    }
    std::vector<agents::ConversationEntry> take_entries() override {
        return agents::take_codex_transcript_entries(*c_);
    }
    std::optional<std::string> take_notice() override { return std::nullopt; }
    std::optional<std::vector<std::pair<std::string, std::string>>> take_restored_history(bool shown) override {
        // history_imported is read but not cleared here, so it is the caller's `shown` that keeps
        // the same history from being returned on every call. An import without lines gives an
        // empty list, not nullopt.
        if (!c_->history_imported || shown) return std::nullopt;
        std::vector<std::pair<std::string, std::string>> history;
        for (const auto& line : c_->display_lines) history.emplace_back(line.speaker, line.text);
        return history;
    }
    std::size_t transcript_size() const override { return c_->display_lines.size(); }
    TranscriptLine transcript_line(std::size_t index) const override {
        // The index is not checked: it must be below transcript_size(), taken without a poll() in
        // between that could change the lines.
        const auto& line = c_->display_lines[index];
        return {line.speaker, line.text};
    }
    std::string_view agent_speaker() const override { return "Codex"; }
    bool history_trimmed() const override { return c_->history_truncated; }

    bool has_pending_requests() const override { return !c_->pending_server_requests.empty(); }
    std::optional<std::string> awaiting_label() const override {
        if (c_->pending_server_requests.empty()) return std::nullopt;
        // The label speaks for the request at the front alone. With a file change first and a
        // command behind it, it names the file change until that request leaves the list.
        const std::string& method = c_->pending_server_requests.front().method;
        if (method == kFileChangeMethod) return "Awaiting file-change approval";
        if (method == kCommandMethod) return "Awaiting command approval";
        return "Awaiting your answer";
    }
    void add_pending_cards(std::vector<ApprovalCard>& out) const override {
        for (const auto& request : c_->pending_server_requests) {
            ApprovalCard card;
            card.session_id = c_->thread_id.value_or("");
            // The id is kept as JSON text, which preserves its type: the number 7 becomes 7, while
            // the string "7" keeps its quotes, so the two cannot be confused.
            card.request_id = json::write_compact(request.id);
            // The same function backs fingerprint(), so a card drawn earlier can be compared with
            // the request as it stands when the answer comes.
            card.fingerprint = agents::fingerprint_codex_approval_request(*c_, request.id);
            card.kind = request.method == kUserInputMethod ? NoticeKind::Question : NoticeKind::Approval;
            card.heading = "Approval required";
            card.kind_line = codex_kind_line(request.method);
            card.summary = approval_summary(request.params);
            if (request.method == kUserInputMethod) card.questions = request.params;
            card.method = request.method;
            card.params = request.params;
            // Each button's answer is the choice's enum number as text, which answer_choice()
            // turns back into the enum. A choice with the value 3 travels as "3". Renumbering the
            // enum therefore affects both places.
            for (auto choice : agents::list_codex_approval_choices(request)) {
                auto text = agents::codex_approval_choice_text(choice);
                card.buttons.push_back({std::string(text.label), std::string(text.explanation),
                                        std::to_string(static_cast<int>(choice))});
            }
            // Looks for the button whose choice has the number 2. If it is offered, the card gets
            // the rule the request proposes, or an empty list when the request proposes none.
            // Cards without that button keep the default saved_rule.
            if (std::any_of(card.buttons.begin(), card.buttons.end(), [](const ApprovalButton& b) { return b.answer == "2"; }))
                card.saved_rule = agents::proposed_execpolicy_amendment(request).value_or(std::vector<std::string>{});
            out.push_back(std::move(card));
        }
    }
    std::vector<json::Value> pending_request_ids() const override {
        std::vector<json::Value> ids;
        for (const auto& request : c_->pending_server_requests) ids.push_back(request.id);
        return ids;
    }
    std::string fingerprint(const json::Value& request_id) const override {
        return agents::fingerprint_codex_approval_request(*c_, request_id);
    }
    Result<void> answer_choice(const json::Value& request_id, std::string_view answer) override {
        // Reads back the single digit a card button carries. "3" gives 3, while an empty answer or
        // "10" gives -1 because the length is not one. Other characters fall outside the range
        // too: "a" gives 49. The range check has to come before the cast to the enum below.
        const int choice = answer.size() == 1 ? answer[0] - '0' : -1;
        if (choice < 0 || choice > 4) return fail("This approval choice is not supported by the pending request");
        // The strip's two answers are a plain yes or no.
        if (choice == static_cast<int>(agents::CodexApprovalChoice::Accept) ||
            choice == static_cast<int>(agents::CodexApprovalChoice::Decline))
            return agents::answer_codex_approval_yes_no(*c_, request_id,
                                                        choice == static_cast<int>(agents::CodexApprovalChoice::Accept));
        return agents::answer_codex_approval_request(*c_, request_id, static_cast<agents::CodexApprovalChoice>(choice));
    }
    Result<void> answer_questions(const json::Value& request_id, const json::Value& answers) override {
        return agents::answer_codex_user_input_request(*c_, request_id, answers);
    }

    std::vector<agents::SessionChoice> models() const override {
        std::vector<agents::SessionChoice> out;
        for (const auto& m : c_->settings.model_choices) out.push_back({m.model, m.display_name});
        return out;
    }
    std::vector<agents::SessionChoice> modes() const override { return {}; }
    std::string current_model() const override { return c_->settings.model; }
    const std::vector<agents::ConfigOption>& config_options() const override {
        // The interface returns a reference, so the empty list must outlive the call; a local one
        // would leave the caller with a dangling reference.
        static const std::vector<agents::ConfigOption> none;
        return none;
    }
    std::string own_effort() const override { return c_->settings.effort; }
    void apply_permissions(std::optional<storage::Permissions> permissions) override {
        // Before the start's outcome this writes to the blank session, and take_start_outcome()
        // copies the mode into the started one. An absent choice clears the mode.
        c_->permission_mode = codex_permissions_of(permissions);
    }
    void apply_effort(const std::string& effort) override { c_->settings.effort = effort; }

    AgentUsage usage() const override {
        AgentUsage u;
        u.context_used = c_->token_usage_total;
        u.context_window = c_->context_window;
        u.rate_limits = c_->rate_limits;
        u.limit_reached = c_->usage_limit_reached;
        u.form = AgentUsage::LimitsForm::Fixed;
        return u;
    }
    bool has_error() const override { return !c_->last_error.empty(); }
    std::string fatal_error() const override { return {}; }
    std::optional<std::string> setup_error() const override {
        if (c_->last_error.empty()) return std::nullopt;
        return c_->last_error;
    }
    std::string detail_line() const override {
        // A lost-frame notice takes precedence, so last_error shows here only when there is no
        // such notice.
        if (!c_->lost_frame_notice.empty()) return c_->lost_frame_notice;
        return c_->last_error;
    }
    std::optional<std::string> current_activity() const override {
        if (c_->running_items.empty()) return std::nullopt;
        return c_->running_items.back().label;
    }
    // Callers can write through this reference. It belongs to the session held now, so it must not
    // be kept across a poll() that may replace the blank session and destroy the string with it.
    std::string& last_error() override { return c_->last_error; }
    std::string read_stderr() const override { return agents::read_codex_provider_stderr(*c_); }

    // The rollout goes to the new account's session store and its thread resumes.
    std::optional<std::string> reported_session_file() const override { return c_->rollout_path; }
    // No search is made for Codex: the path known to the session is given by
    // reported_session_file().
    std::optional<std::string> locate_saved_session_file(const std::string&) const override { return std::nullopt; }
    // A recorded path is not enough; the file must exist as a regular file. The error_code
    // overload turns a file system failure into false instead of an exception.
    bool continuable() const override {
        std::error_code error;
        return c_->rollout_path && std::filesystem::is_regular_file(*c_->rollout_path, error);
    }

    void refuse_queued_tool_calls() override {
        while (!c_->tool_call_queue.empty()) {
            // The call is moved out before pop_front() destroys its slot, because the reply still
            // needs it. Popping before replying also means that a failed reply, whose result is
            // dropped, cannot keep the loop on the same call.
            const agents::CodexToolCall call = std::move(c_->tool_call_queue.front());
            c_->tool_call_queue.pop_front();
            (void)agents::reply_codex_dynamic_tool_text(
                *c_, call, true, "refused, no effect: " + call.tool + " cannot be executed by this build yet");
        }
    }
    Result<void> send_peer_message(std::string_view sender, std::string_view text) override {
        return agents::send_codex_peer_message(*c_, sender, text);
    }

    // The catalogue is built from the session's settings on every call and nothing is cached, so a
    // caller sees a change of model or effort by asking again.
    ModelCatalogue model_catalogue() const override {
        ModelCatalogue catalogue;
        for (const auto& m : c_->settings.model_choices) catalogue.models.push_back({m.model, m.display_name});
        catalogue.model = c_->settings.model;
        catalogue.effort = c_->settings.effort;
        for (const auto& e : agents::get_codex_model_effort_levels(c_->settings))
            catalogue.efforts.push_back({e.effort, e.description});
        catalogue.description = agents::describe_codex_model(c_->settings);
        return catalogue;
    }
    Result<void> set_own_model(std::string_view model) override {
        return agents::set_codex_session_model(c_->settings, model);
    }
    Result<std::string> set_own_effort(std::string_view effort) override {
        return agents::set_codex_reasoning_effort(c_->settings, effort);
    }
    // Unlike create_conversation(), this makes no check of its own beforehand, so the caller gets
    // a Result in every case.
    Result<void> create_conversation_now(const std::string& model, bool allow_edits) override {
        return agents::start_codex_thread(*c_, model, allow_edits);
    }
    std::string location_label() const override { return c_->location_label; }

    bool requests_in_flight() const override { return !c_->pending_requests.empty(); }
    // Empty until the session is live. The sentence of a failed start is therefore not shown
    // through session_error(), but setup_error() and detail_line() do return it.
    std::string uncertain_turn_notice() const override { return live_ ? c_->lost_frame_notice : std::string(); }
    // A Codex session has no fatal error: its last error is what a viewer shows.
    std::string session_error() const override { return live_ ? c_->last_error : std::string(); }

    // Translates the decision words into the same digits the card buttons carry, so the result can
    // be given to answer_choice(). Words other than these two give nullopt.
    std::optional<std::string> decision_answer(std::string_view decision) const override {
        if (decision == "accept") return std::to_string(static_cast<int>(agents::CodexApprovalChoice::Accept));
        if (decision == "decline") return std::to_string(static_cast<int>(agents::CodexApprovalChoice::Decline));
        return std::nullopt;
    }

    // The app's tools reach Codex as dynamic tools, each call answered by its request id.
    std::optional<tools::ToolCall> take_tool_call() override {
        if (c_->tool_call_queue.empty()) return std::nullopt;
        // Moved out first, since pop_front() destroys the queue's element. Once taken, the call is
        // no longer in the queue, so refuse_queued_tool_calls() will not answer it and the reply
        // is up to the taker.
        agents::CodexToolCall call = std::move(c_->tool_call_queue.front());
        c_->tool_call_queue.pop_front();
        return tools::ToolCall{std::move(call.call_id), std::move(call.tool), std::move(call.request_id),
                               std::move(call.arguments)};
    }
    Result<void> answer_tool_call(const tools::ToolCall& call,
                                  const std::variant<json::Value, std::string>& outcome) override {
        return agents::reply_codex_dynamic_tool_call(*c_, codex_call(call), outcome);
    }
    Result<void> answer_tool_call_text(const tools::ToolCall& call, bool is_error, std::string_view text) override {
        return agents::reply_codex_dynamic_tool_text(*c_, codex_call(call), is_error, text);
    }
    Result<void> answer_tool_call_items(const tools::ToolCall& call, bool success, json::Array items) override {
        return agents::reply_codex_dynamic_tool_items(*c_, codex_call(call), success, std::move(items));
    }

    // Null until the start has succeeded, which keeps outside code from working on the blank
    // session that is about to be thrown away.
    agents::CodexSession* live_session() { return live_ ? c_.get() : nullptr; }

private:
    // Until the session has started only its own settings are kept.
    AgentCapability* capability(CapabilityId id) override {
        // The answer for one id can change over the client's life: SetupForm is not offered here
        // but is once the session is live. A null received during the start is therefore not
        // final.
        if (!live_) return offer<TurnSettings, NativeTools>(*this, id);
        return offer<TurnSettings, SetupForm, PeerMessages, AccountMove, WindowToolCalls, ViewerDecisions,
                     NativeTools>(*this, id);
    }

    // Undoes the mapping in take_tool_call(): the request id went out as reply_id and comes back
    // as the request id, which ties the reply to its call. The values are set by position, so they
    // must follow the field order of CodexToolCall.
    static agents::CodexToolCall codex_call(const tools::ToolCall& call) {
        return {call.call_id, call.tool, call.reply_id, call.arguments};
    }

    void take_start_outcome() {
        std::optional<agents::CodexStartOutcome> outcome = start_->poll();
        if (!outcome) return;
        // Dropped before the outcome is examined, so starting() turns false on success and on
        // failure alike. The outcome is a local value and outlives it.
        start_.reset();
        // Two layers are tested in turn: the optional above says whether the start has finished,
        // the result inside says whether it succeeded. On failure live_ stays false, so later
        // polls do nothing.
        if (!*outcome) {
            // A start that failed or was lost leaves the desk stopped with its sentence.
            c_->last_error = outcome->error();
            c_->process.exited = true;
            return;
        }
        // What was set while the start ran carries over.
        std::unique_ptr<agents::CodexSession> started = std::move(**outcome);
        // Must come before the assignment below, which destroys the blank session and the mode
        // stored in it.
        started->permission_mode = c_->permission_mode;
        c_ = std::move(started);
        live_ = true;
    }

    // The methods dereference this without a check, so it must not be null. The constructor for a
    // start under way fills it with a blank session for that reason.
    std::unique_ptr<agents::CodexSession> c_;
    // Set only while a start is under way; starting() is nothing more than a test of this pointer.
    std::unique_ptr<agents::CodexSessionStart> start_;
    bool live_ = false;  // c_ is the started session
};

}  // namespace

// Null has two meanings the caller cannot tell apart: another kind of client, or a Codex client
// whose session has not started. The client keeps ownership, and since a live session is not
// replaced, the pointer holds for as long as the client does.
agents::CodexSession* codex_of(AgentClient& client) {
    auto* codex = dynamic_cast<CodexClient*>(&client);
    return codex ? codex->live_session() : nullptr;
}

// A null client and a client that does not offer SetupForm both give nullopt, so callers need no
// check of their own.
std::optional<ModelCatalogue> model_catalogue_of(const AgentClient* client) {
    const SetupForm* catalogue = client ? client->as<SetupForm>() : nullptr;
    if (!catalogue) return std::nullopt;
    return catalogue->model_catalogue();
}

std::unique_ptr<AgentClient> make_codex_client(std::unique_ptr<agents::CodexSession> session) {
    return std::make_unique<CodexClient>(std::move(session));
}

// The client is usable at once on a blank session. It goes live inside poll(), so it must be
// polled for the start to be noticed.
std::unique_ptr<AgentClient> make_starting_codex_client(std::unique_ptr<agents::CodexSessionStart> start) {
    return std::make_unique<CodexClient>(std::move(start));
}

}  // namespace vantoril::window
