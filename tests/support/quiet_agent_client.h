/*
 * Provides agent sessions whose state a test sets directly instead of driving a provider process.
 * The base class gives a fixed answer to each query, and the derived session computes some of
 * those answers from public flags at the time of the call. The helper at the end puts such a
 * session into a complete agent record, which then owns it.
 */
#pragma once
// An agent session that answers nothing: ready, idle, with no transcript,
// requests or settings. Tests derive from it and override what they script,
// where a real provider process cannot be told to be busy or refuse on cue.
#include <memory>
#include <string>
#include <vector>

#include "desks/agent_capabilities.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"

namespace vantoril::test {

// The defaults agree with each other: ready, and neither starting, busy nor exited. A test that
// overrides one of these state queries should check the related ones, since none is worked out
// from another.
class QuietAgentClient : public window::AgentClient {
public:
    void poll() override {}
    bool starting() const override { return false; }
    bool exited() const override { return false; }
    bool ready() const override { return true; }
    bool busy() const override { return false; }
    bool turn_running() const override { return false; }
    bool prompt_waits() const override { return false; }
    std::optional<std::string> session_id() const override { return std::nullopt; }
    bool conversation_open() const override { return true; }
    // The optional is filled, so the caller gets a finished success at once and not an absent
    // result.
    std::optional<Result<void>> create_conversation(const std::string&, bool) override { return Result<void>(); }
    bool ask_resume(const std::string&, const std::optional<std::string>&, bool) override { return true; }
    void stop() override {}
    Result<void> interrupt() override { return {}; }
    const std::string& project_dir() const override { return dir_; }
    // Sending a turn is the one operation here that reports an error; interrupting and answering
    // report success without doing anything. A test that needs a turn accepted has to override
    // this.
    Result<std::uint64_t> send_turn(std::string_view, std::uint8_t, std::optional<std::uint64_t>) override {
        return fail("not sent");
    }
    std::vector<agents::ConversationEntry> take_entries() override { return {}; }
    std::optional<std::string> take_notice() override { return std::nullopt; }
    std::optional<std::vector<std::pair<std::string, std::string>>> take_restored_history(bool) override {
        return std::nullopt;
    }
    std::size_t transcript_size() const override { return 0; }
    window::TranscriptLine transcript_line(std::size_t) const override { return {}; }
    std::string_view agent_speaker() const override { return "Codex"; }
    bool history_trimmed() const override { return false; }
    bool has_pending_requests() const override { return false; }
    std::optional<std::string> awaiting_label() const override { return std::nullopt; }
    void add_pending_cards(std::vector<window::ApprovalCard>&) const override {}
    std::vector<json::Value> pending_request_ids() const override { return {}; }
    std::string fingerprint(const json::Value&) const override { return {}; }
    Result<void> answer_choice(const json::Value&, std::string_view) override { return {}; }
    Result<void> answer_questions(const json::Value&, const json::Value&) override { return {}; }
    bool requests_in_flight() const override { return false; }
    std::vector<agents::SessionChoice> models() const override { return {}; }
    std::vector<agents::SessionChoice> modes() const override { return {}; }
    std::string current_model() const override { return {}; }
    const std::vector<agents::ConfigOption>& config_options() const override { return options_; }
    window::AgentUsage usage() const override { return {}; }
    bool has_error() const override { return false; }
    std::string fatal_error() const override { return {}; }
    std::optional<std::string> setup_error() const override { return std::nullopt; }
    std::string detail_line() const override { return {}; }
    std::optional<std::string> current_activity() const override { return std::nullopt; }
    // Hands out the member itself, so text a caller writes here is still there at the next call.
    std::string& last_error() override { return error_; }
    std::string read_stderr() const override { return {}; }
    std::string uncertain_turn_notice() const override { return {}; }
    std::string session_error() const override { return {}; }
    std::optional<std::string> locate_saved_session_file(const std::string&) const override { return std::nullopt; }
    bool continuable() const override { return false; }

private:
    // Null says that the session has no such capability. Being private does not stop a derived
    // class from overriding it.
    window::AgentCapability* capability(window::CapabilityId) override { return nullptr; }

    // These members exist because the interface returns references: a temporary would be gone
    // before the caller could read it.
    std::string dir_;
    std::string error_;
    std::vector<agents::ConfigOption> options_;
};

// A Codex session at its account's usage limit on cue, which can move with an
// account switch; a real one cannot be told to run a turn or hit its limit.
class LimitedCodexSession final : public QuietAgentClient, public window::AccountMove {
public:
    // A new session is at its limit from the start; clear this to script one that still has room.
    bool limited = true;
    // Drives both turn_running() and prompt_waits(), while busy() keeps the base's false even when
    // this is set.
    bool running = false;
    // Changes exited() alone; ready() still answers true.
    bool gone = false;
    bool resumable = false;
    std::optional<std::string> thread;

    bool exited() const override { return gone; }
    bool turn_running() const override { return running; }
    bool prompt_waits() const override { return running; }
    std::optional<std::string> session_id() const override { return thread; }
    bool continuable() const override { return resumable; }
    window::AgentUsage usage() const override {
        // Built anew on each call, so a changed flag shows at the next query. Only the limit is
        // filled in.
        window::AgentUsage u;
        u.limit_reached = limited;
        return u;
    }
    std::optional<std::string> reported_session_file() const override { return std::nullopt; }

private:
    window::AgentCapability* capability(window::CapabilityId id) override {
        // The cast selects the AccountMove part of this object, whose address may differ from that
        // of the object itself. Any other id gives null, as in the base.
        return id == window::CapabilityId::AccountMove ? static_cast<window::AccountMove*>(this) : nullptr;
    }
};

// A Codex agent of workspace 10, room 11, on account 1 with automatic switching
// to accounts 1 and 2, whose session is `client`.
inline window::AgentSession limited_codex_agent(std::uint64_t id, std::unique_ptr<LimitedCodexSession> client) {
    window::AgentSession a;
    a.facts.agent_id = id;
    a.facts.provider = providers::ProviderCli::Codex;
    // Workspace 10 and room 11 are also Harbour and its Docks in two_workspaces() of
    // workspace_editor_fixture.h.
    a.facts.workspace_id = storage::WorkspaceId{10};
    a.facts.room_id = storage::GroupId{11};
    // The state has to exist before the account and client fields below can be filled.
    a.state = std::make_unique<window::AgentSessionState>();
    a.state->account = 1;
    a.state->account_switch.automatic = true;
    // The current account 1 is listed too, which leaves 2 as the only different one to switch to.
    a.state->account_switch.eligible = {1, 2};
    a.state->client = std::move(client);
    return a;
}

}  // namespace vantoril::test
