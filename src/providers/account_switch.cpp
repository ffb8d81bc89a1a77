/*
 * Works out an agent's move to another provider account as plain data; no session is stopped and
 * no settings are saved here. The list from collect_switchable_accounts has the form
 * choose_next_switch_account takes to pick an automatic target. The handoff functions check that
 * the old conversation can be continued, and their result belongs in the SwitchRequest.
 * plan_account_switch then edits copies of the record and the settings, so a refusal leaves the
 * caller's state as it was. The record's attempted list ties the steps together: planning adds to
 * it and choosing skips what it holds.
 */
#include "providers/account_switch.h"

#include <algorithm>
#include <system_error>

#include "providers/accounts.h"

namespace vantoril::providers {

std::vector<storage::ProviderAccount> collect_switchable_accounts(const storage::Settings& settings,
                                                                  const std::string& folder) {
    std::vector<storage::ProviderAccount> candidates;
    for (const auto& account : settings.accounts)
        if (check_account_environment_match(settings, account, folder)) candidates.push_back(account);
    return candidates;
}

std::optional<storage::ProviderAccount> choose_next_switch_account(
    const std::vector<storage::ProviderAccount>& candidates, providers::ProviderCli provider,
    std::optional<std::uint64_t> current, const storage::AccountSwitch& record) {
    if (!record.automatic || record.eligible.empty() || candidates.empty()) return std::nullopt;
    // The order of the eligible list decides, not that of the candidates. With eligible 3, 5, 7,
    // current 3 and attempted 5, the answer is 7. An id without a fitting candidate is passed over
    // and the search goes on.
    for (std::uint64_t id : record.eligible) {
        // An empty current equals no id, so an agent on the provider's own login skips nothing
        // here.
        if (current == id) continue;
        if (std::find(record.attempted.begin(), record.attempted.end(), id) != record.attempted.end()) continue;
        for (const auto& candidate : candidates)
            if (candidate.id == id && candidate.provider == provider && (record.allow_paid || !candidate.api_key))
                return candidate;
    }
    return std::nullopt;
}

Result<Handoff> codex_handoff(const std::string& session_id, const std::optional<std::string>& live_rollout,
                              const std::optional<std::string>& saved_rollout) {
    if (session_id.empty()) return fail("Codex has no session to resume yet");
    // A live path wins by being present, even if the check below then refuses it; the saved path
    // is not tried after that.
    const std::optional<std::string>& rollout = live_rollout ? live_rollout : saved_rollout;
    if (!rollout)
        return fail("Codex has not exposed its saved rollout yet. No account switch or handoff was performed.");
    // With the error code overload, a missing or unreadable file gives false instead of an
    // exception.
    std::error_code error;
    std::filesystem::path path(*rollout);
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error))
        return fail("The original Codex rollout is unavailable; the existing session was kept.");
    return Handoff{session_id, *rollout};
}

Result<Handoff> kiro_handoff(const std::string& session_id, const std::optional<std::string>& live_file,
                             const std::optional<std::string>& saved_file) {
    if (session_id.empty()) return fail("ACP has no session to resume yet");
    const std::optional<std::string>& file = live_file ? live_file : saved_file;
    constexpr std::string_view kUnavailable =
        "The original Kiro session file is unavailable; the existing account and session were kept.";
    if (!file) return fail(std::string(kUnavailable));
    std::filesystem::path path(*file);
    // The session JSON is wanted whichever file of the session was given: "abc.jsonl" becomes
    // "abc.json". The change comes before the check, so the file tested is the one handed over.
    path.replace_extension("json");
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error)) return fail(std::string(kUnavailable));
    return Handoff{session_id, path.string()};
}

Result<std::optional<Handoff>> claude_handoff(const std::string& session_id,
                                              const std::optional<std::string>& live_file,
                                              const std::optional<std::string>& saved_file, bool activity) {
    for (const std::optional<std::string>* file : {&live_file, &saved_file}) {
        if (!*file) continue;
        std::error_code error;
        const std::filesystem::path path(**file);
        if (path.is_absolute() && std::filesystem::is_regular_file(path, error))
            return std::optional<Handoff>(Handoff{session_id, **file});
        // The first path present settles the matter: an unusable live file ends the search without
        // a look at the saved one.
        break;
    }
    if (activity) return fail("The original Claude transcript is unavailable; the existing account and session were kept.");
    // Success without a handoff, which plan_account_switch treats as a switch before the first
    // prompt.
    return std::optional<Handoff>();
}

Result<SwitchOutcome> plan_account_switch(const storage::Settings& settings, const SwitchRequest& request) {
    // Two empty ids are equal as well, so a move from the provider's own login to itself is
    // refused too.
    if (!request.restart && request.current == request.target) return fail("This agent already uses that account.");
    SwitchOutcome outcome{request.record, settings};
    storage::AccountSwitch& record = outcome.record;
    if (!request.restart) {
        // Both ends count, so the automatic choice does not return to the account just left. A
        // listed id is not added twice, and an empty one is passed over.
        for (const auto& id : {request.current, request.target})
            if (id && std::find(record.attempted.begin(), record.attempted.end(), *id) == record.attempted.end())
                record.attempted.push_back(*id);
        // 32 entries pass and 33 are refused: with 31 listed, a switch between two unlisted
        // accounts fails.
        if (record.attempted.size() > switch_attempt_limit) return fail("Account switch attempt limit reached");
    }
    record.previous_session = request.old_session_id;
    record.handoff.clear();
    record.new_session_pending = false;
    if (!request.handoff) {
        record.previous_session.reset();
        record.rollout_path.reset();
    } else if (!request.handoff->path.empty()) {
        record.rollout_path = request.handoff->path;
    }
    // Must follow the edits above, because the record goes into the saved conversation as it
    // stands now.
    if (request.target)
        store_account_switch_outcome(outcome.settings, request.agent_id, request.target, record,
                                     request.handoff ? request.handoff->session_id : std::string());
    return outcome;
}

void store_account_switch_outcome(storage::Settings& settings, std::uint64_t agent_id,
                                  std::optional<std::uint64_t> account, const storage::AccountSwitch& record,
                                  const std::string& thread) {
    for (auto& conversation : settings.conversations) {
        // Only the first conversation with this agent id is changed.
        if (conversation.agent_id != agent_id) continue;
        conversation.runtime.account_id = account;
        conversation.runtime.switch_ = record;
        conversation.runtime.restore = true;
        conversation.thread_id = thread;
        return;
    }
}

SwitchNotice account_switch_notice(bool restart, bool before_first_prompt, providers::ProviderCli provider) {
    // The order matters: a restart gets its own text even before the first prompt, and the last
    // text serves every provider other than Codex.
    if (restart)
        return {"Provider restarted",
                "Resuming the saved conversation with the updated provider. Previous commands are not replayed."};
    if (before_first_prompt)
        return {"Account switch",
                "Account changed before the first prompt. Starting an empty session with the selected account; no "
                "conversation context was transferred or discarded."};
    if (provider == providers::ProviderCli::Codex)
        return {"Account switch",
                "Resuming the original Codex conversation with the selected account. Send a prompt once resume "
                "completes; previous commands are not replayed."};
    return {"Account switch",
            "Loading the original ACP session with the selected account. If that account cannot access it, loading "
            "stops with an error; no new conversation or handoff is created."};
}

}  // namespace vantoril::providers
