#include "desks/remote_console_model.h"

#include <gtest/gtest.h>

#include "conversation/console_remote.h"
#include "conversation/console_row.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::window {
namespace {

json::Value rcm_parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? std::move(value).value() : json::Value();
}

const json::Value kRcmManager = rcm_parse(R"({"agents":[{"id":7,"generation":3},{"id":8}]})");

TEST(RemoteConsoleModel, AgentKeysAndComposerIds) {
    EXPECT_EQ(remote_agent_key("desk-workspace", 7), "desk-workspace:7");
    EXPECT_EQ(remote_composer_id(remote_agent_key("w", 12)), "remote:w:12");
    EXPECT_EQ(remote_agent_generation(&kRcmManager, 7), 3u);
    EXPECT_FALSE(remote_agent_generation(&kRcmManager, 8));
    EXPECT_FALSE(remote_agent_generation(&kRcmManager, 9));
    EXPECT_FALSE(remote_agent_generation(nullptr, 7));
}

TEST(RemoteConsoleModel, APromptIsAMessageOrACodexEffortCommand) {
    using workspace_net::Action;
    const json::Value codex = rcm_parse(R"({"provider":"Codex","revision":"r1","state":{"effort_summary":"gpt-5 high"}})");
    const json::Value codex_loading = rcm_parse(R"({"provider":"codex","revision":"r1","state":{}})");
    const json::Value codex_unrevised = rcm_parse(R"({"provider":"Codex","revision":5})");
    const json::Value claude = rcm_parse(R"({"provider":"Claude","revision":"r1"})");

    RemotePromptOutcome high = remote_prompt_outcome(&codex, &kRcmManager, 7, "/effort high");
    ASSERT_TRUE(high.action);
    EXPECT_EQ(high.action->value, (Action{Action::ProviderSetting{7, 3, "r1", "effort", "high"}}).value);
    EXPECT_FALSE(high.notice);

    struct NoticeCase {
        const json::Value* provider;
        std::string_view notice;
    };
    for (const NoticeCase& c : {NoticeCase{&codex, "gpt-5 high"}, NoticeCase{&codex_loading, kEffortStateLoading}}) {
        RemotePromptOutcome alone = remote_prompt_outcome(c.provider, &kRcmManager, 7, "  /effort ");
        EXPECT_FALSE(alone.action);
        EXPECT_FALSE(alone.error);
        EXPECT_EQ(alone.notice, std::string(c.notice));
    }
    // Without a text revision nothing is sent.
    RemotePromptOutcome unrevised = remote_prompt_outcome(&codex_unrevised, &kRcmManager, 7, "/effort high");
    EXPECT_FALSE(unrevised.action);
    EXPECT_FALSE(unrevised.error);

    // Another provider, or another prompt, is a message with the agent's generation.
    for (const json::Value* provider : {&claude, static_cast<const json::Value*>(nullptr)}) {
        RemotePromptOutcome sent = remote_prompt_outcome(provider, &kRcmManager, 7, "/effort high");
        ASSERT_TRUE(sent.action);
        EXPECT_EQ(sent.action->value, (Action{Action::Message{7, 3, "/effort high"}}).value);
    }
    RemotePromptOutcome hello = remote_prompt_outcome(&codex, &kRcmManager, 7, "Hello");
    ASSERT_TRUE(hello.action);
    EXPECT_EQ(hello.action->value, (Action{Action::Message{7, 3, "Hello"}}).value);
    // An agent the Manager document does not list gets nothing.
    RemotePromptOutcome unlisted = remote_prompt_outcome(&claude, &kRcmManager, 9, "Hello");
    EXPECT_FALSE(unlisted.action);
    EXPECT_EQ(unlisted.error, std::string(kGenerationUnavailable));
}

TEST(RemoteConsoleModel, ModelContextAndCredits) {
    struct Case {
        const char* provider;
        const char* model;
        RemoteContextUse context;
        const char* credits;
    };
    const Case cases[] = {
        {R"({"model":"doc","state":{"model":"state","selected_model":"sel"}})", "state", {}, "balance not exposed through this connection"},
        {R"({"model":"doc","state":{"selected_model":"sel","context_used":10,"context_size":100}})", "sel", {10u, 100u, std::nullopt},
         "balance not exposed through this connection"},
        {R"({"model":"doc","state":{"context_used":10,"context_percent":42.5,"reported_credits":12.5}})", "doc",
         {10u, std::nullopt, 42.5f}, "12.50"},
        {R"({"state":{"context_percent":7,"reported_credits":3}})", "provider default", {std::nullopt, std::nullopt, 7.0f}, "3.00"},
        {R"({"state":{"context_used":-1,"reported_credits":"12"}})", "provider default", {}, "balance not exposed through this connection"},
    };
    for (const Case& c : cases) {
        const json::Value provider = rcm_parse(c.provider);
        EXPECT_EQ(remote_model_caption(&provider), c.model) << c.provider;
        EXPECT_EQ(remote_context_use(&provider), c.context) << c.provider;
        EXPECT_EQ(remote_credits_text(&provider), c.credits) << c.provider;
    }
    EXPECT_EQ(remote_model_caption(nullptr), "provider default");
    const json::Value kiro = rcm_parse(R"({"provider":"KIRO"})");
    EXPECT_TRUE(remote_provider_is(&kiro, "kiro"));
    EXPECT_FALSE(remote_provider_is(&kiro, "kir"));
    EXPECT_FALSE(remote_provider_is(nullptr, "kiro"));
}

std::shared_ptr<const json::Value> rcm_conversation_of(const std::vector<std::string>& replies) {
    conversation::StructuredConsole host = conversation::new_conversation_state();
    host.display_name = "Scout";
    for (const std::string& reply : replies) conversation::append_agent_message_row(host, reply);
    auto value = conversation::write_console_document_to_value(conversation::project_console_for_remote(host));
    EXPECT_TRUE(value.ok());
    json::Value document = std::move(value).value();
    document.as_object().set("_sync", rcm_parse(R"({"more":false})"));
    return std::make_shared<const json::Value>(std::move(document));
}

std::vector<std::string> rcm_outputs_of(const conversation::StructuredConsole& console) {
    std::vector<std::string> out;
    for (const conversation::ConsoleEntry& entry : console.rows) out.push_back(entry.output);
    return out;
}

TEST(RemoteConsoleModel, TheTranscriptIsMergedOnlyWhenTheDocumentHandleChanges) {
    RemoteConsole console;
    const auto first = rcm_conversation_of({"Hello from the desk's model"});
    EXPECT_FALSE(merge_remote_conversation(console, first));
    EXPECT_EQ(rcm_outputs_of(console.console), (std::vector<std::string>{"Hello from the desk's model"}));
    EXPECT_EQ(console.applied, first);

    // The same handle is not read again, even when the console was changed since.
    console.console.rows.clear();
    EXPECT_FALSE(merge_remote_conversation(console, first));
    EXPECT_TRUE(console.console.rows.empty());

    const auto second = rcm_conversation_of({"one", "two"});
    EXPECT_FALSE(merge_remote_conversation(console, second));
    EXPECT_EQ(rcm_outputs_of(console.console), (std::vector<std::string>{"one", "two"}));

    // A document that does not read is an error and keeps the rows and the handle.
    const auto broken = std::make_shared<const json::Value>(rcm_parse(R"({"rows":"none"})"));
    EXPECT_TRUE(merge_remote_conversation(console, broken));
    EXPECT_EQ(console.applied, second);
    EXPECT_EQ(rcm_outputs_of(console.console), (std::vector<std::string>{"one", "two"}));

    // No document: the handle is dropped, so the same document merges again when it comes back.
    EXPECT_FALSE(merge_remote_conversation(console, nullptr));
    EXPECT_FALSE(console.applied);
    console.console.rows.clear();
    EXPECT_FALSE(merge_remote_conversation(console, second));
    EXPECT_EQ(rcm_outputs_of(console.console).size(), 2u);
}

}  // namespace
}  // namespace vantoril::window
