/*
 * Checks what a viewer makes of a remote agent's documents: the action, notice or error a typed
 * prompt leads to, the captions for model, context and credits, and the local copy of the host's
 * transcript and queue. Provider inputs are JSON texts put through the document reader, so its
 * treatment of absent and mistyped members is tested together with the functions that use the
 * record. Transcripts start as a host console that is projected to JSON and then merged into a
 * RemoteConsole. The merge and recall tests carry one console through several steps, so there the
 * order of the steps matters.
 */
#include "desks/remote_console_model.h"

#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "conversation/console_remote.h"
#include "desks/composer_editing.h"
#include "conversation/console_row.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

// Malformed text marks the test as failed but lets it run on with a default value, because a gtest
// ASSERT cannot be used in a function that returns a value.
json::Value rcm_parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? std::move(value).value() : json::Value();
}

// The Provider document's record as a viewer reads it; none when it does not read.
std::optional<workspace_net::ProviderDocument> rcm_provider(std::string_view text) {
    // Nullopt stands for well-formed JSON that the record refuses, such as a number for the
    // provider. Text that is not JSON fails the test inside rcm_parse instead.
    auto read = workspace_net::read_document<workspace_net::ProviderDocument>(rcm_parse(text));
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

// The pointer refers into the caller's optional, so that optional has to outlive its use. Null
// stands for having no document, which the functions under test accept.
const workspace_net::ProviderDocument* rcm_or_null(const std::optional<workspace_net::ProviderDocument>& provider) {
    return provider ? &*provider : nullptr;
}

// The host's Manager document lists agent 7 in its third generation.
workspace_net::ManagerDocument rcm_manager() {
    // The id and the generation differ, so an action that mixed up the two would not equal the
    // expected one.
    manager::AgentRecord a;
    a.id = 7;
    a.generation = 3;
    workspace_net::ManagerDocument m;
    m.agents = {a};
    return m;
}
const workspace_net::ManagerDocument kRcmManager = rcm_manager();

// With a Codex document, "/effort" plus a value becomes a setting, "/effort" alone becomes a
// notice shown locally, and other text becomes a message. Each outcome is checked for the parts
// that must stay empty as well as for the part that is filled.
TEST(RemoteConsoleModel, APromptIsAMessageOrACodexEffortCommand) {
    using workspace_net::Action;
    const auto codex_read = rcm_provider(R"({"provider":"Codex","revision":"r1","state":{"effort_summary":"gpt-5 high"}})");
    const auto codex_loading_read = rcm_provider(R"({"provider":"Codex","revision":"r1","state":{}})");
    const auto codex_unrevised_read = rcm_provider(R"({"provider":"Codex"})");
    const auto claude_read = rcm_provider(R"({"provider":"Claude","revision":"r1"})");
    // The references below dereference these optionals, so the test has to stop here if one of
    // them is empty.
    ASSERT_TRUE(codex_read && codex_loading_read && codex_unrevised_read && claude_read);
    const workspace_net::ProviderDocument& codex = *codex_read;
    const workspace_net::ProviderDocument& codex_loading = *codex_loading_read;
    const workspace_net::ProviderDocument& codex_unrevised = *codex_unrevised_read;
    const workspace_net::ProviderDocument& claude = *claude_read;
    // A revision that is no text counts as absent; a wrong type elsewhere fails the document.
    const auto codex_number_revision_read = rcm_provider(R"({"provider":"Codex","revision":5})");
    ASSERT_TRUE(codex_number_revision_read);
    EXPECT_FALSE(codex_number_revision_read->desk.revision);
    EXPECT_FALSE(rcm_provider(R"({"provider":5,"revision":"r1"})"));

    RemotePromptOutcome high = remote_prompt_outcome(&codex, &kRcmManager, 7, "/effort high");
    ASSERT_TRUE(high.action);
    // The expected setting draws on both documents: generation 3 comes from the Manager document's
    // entry for agent 7, and "r1" is the revision of the Provider document.
    EXPECT_EQ(high.action->value, (Action{Action::ProviderSetting{7, 3, "r1", "effort", "high"}}).value);
    EXPECT_FALSE(high.notice);

    struct NoticeCase {
        const workspace_net::ProviderDocument* provider;
        std::string_view notice;
    };
    for (const NoticeCase& c : {NoticeCase{&codex, "gpt-5 high"}, NoticeCase{&codex_loading, kEffortStateLoading}}) {
        // The blanks around the command do not turn it into a message. The notice is the
        // document's effort summary, or the loading text when the state has no summary yet.
        RemotePromptOutcome alone = remote_prompt_outcome(c.provider, &kRcmManager, 7, "  /effort ");
        EXPECT_FALSE(alone.action);
        EXPECT_FALSE(alone.error);
        EXPECT_EQ(alone.notice, std::string(c.notice));
    }
    // Without a revision nothing is sent.
    RemotePromptOutcome unrevised = remote_prompt_outcome(&codex_unrevised, &kRcmManager, 7, "/effort high");
    // The command does not fall back to being a plain message either: a Codex agent without a
    // revision gets no action at all, and no error is reported.
    EXPECT_FALSE(unrevised.action);
    EXPECT_FALSE(unrevised.error);

    // Another provider, or another prompt, is a message with the agent's generation.
    for (const workspace_net::ProviderDocument* provider :
         {&claude, static_cast<const workspace_net::ProviderDocument*>(nullptr)}) {
        // For a provider other than Codex, or with no provider document, the command has no
        // special meaning, so the whole text including the slash goes out as typed.
        RemotePromptOutcome sent = remote_prompt_outcome(provider, &kRcmManager, 7, "/effort high");
        ASSERT_TRUE(sent.action);
        EXPECT_EQ(sent.action->value, (Action{Action::Message{7, 3, "/effort high"}}).value);
    }
    RemotePromptOutcome hello = remote_prompt_outcome(&codex, &kRcmManager, 7, "Hello");
    ASSERT_TRUE(hello.action);
    EXPECT_EQ(hello.action->value, (Action{Action::Message{7, 3, "Hello"}}).value);
    // An agent the Manager document does not list gets nothing.
    RemotePromptOutcome unlisted = remote_prompt_outcome(&claude, &kRcmManager, 9, "Hello");
    // A message needs a generation too. Agent 9 has no entry to take it from, so the outcome
    // carries an error in place of an action.
    EXPECT_FALSE(unlisted.action);
    EXPECT_EQ(unlisted.error, std::string(kGenerationUnavailable));
}

TEST(RemoteConsoleModel, ModelContextAndCredits) {
    struct Case {
        const char* provider;
        const char* model;
        // The members are used tokens, size and percent, and each can be missing on its own. The
        // percent is not worked out from the other two: 10 of 100 leaves it empty.
        RemoteContextUse context;
        const char* credits;
    };
    // The rows walk down the order of choice for the model: the state's model, then its selected
    // model, then the document's own model, then the default caption. Credits are written with two
    // decimals, so 12.5 gives "12.50" and 3 gives "3.00". The last row's document is refused as a
    // whole and is shown as if there were none.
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
        // A document that does not read shows what none shows.
        const auto provider = rcm_provider(c.provider);
        EXPECT_EQ(remote_model_caption(rcm_or_null(provider)), c.model) << c.provider;
        EXPECT_EQ(remote_context_use(rcm_or_null(provider)), c.context) << c.provider;
        EXPECT_EQ(remote_credits_text(rcm_or_null(provider)), c.credits) << c.provider;
    }
    // The last row above has two bad members. Here each stands alone, which shows that either one
    // is enough to fail the document.
    EXPECT_FALSE(rcm_provider(R"({"state":{"context_used":-1}})"));
    EXPECT_FALSE(rcm_provider(R"({"state":{"reported_credits":"12"}})"));
    EXPECT_EQ(remote_model_caption(nullptr), "provider default");
    const auto kiro = rcm_provider(R"({"provider":"Kiro"})");
    ASSERT_TRUE(kiro);
    EXPECT_TRUE(remote_provider_is(&*kiro, providers::ProviderCli::KiroCli));
    EXPECT_FALSE(remote_provider_is(&*kiro, providers::ProviderCli::Codex));
    EXPECT_FALSE(remote_provider_is(nullptr, providers::ProviderCli::KiroCli));
    // The provider is named as the host's records name it.
    EXPECT_FALSE(rcm_provider(R"({"provider":"KIRO"})"));
}

// Builds the document the way a host does, from a real console with one row for each reply, and
// then sets the "_sync" member on the result. Each call returns a new handle, even for equal
// replies, and the merge goes by the handle.
std::shared_ptr<const json::Value> rcm_conversation_of(const std::vector<std::string>& replies) {
    conversation::StructuredConsole host = conversation::new_conversation_state();
    host.display_name = "Scout";
    for (const std::string& reply : replies) conversation::append_agent_message_row(host, reply);
    auto value = json::try_write_to_value(conversation::project_console_for_remote(host));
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
    EXPECT_TRUE(merge_remote_conversation(console, first).ok());
    EXPECT_EQ(rcm_outputs_of(console.console), (std::vector<std::string>{"Hello from the desk's model"}));
    // Comparing shared pointers compares addresses, so this says that the console keeps this very
    // handle and not merely an equal document.
    EXPECT_EQ(console.applied, first);

    // The same handle is not read again, even when the console was changed since.
    console.console.rows.clear();
    // Success is reported although nothing is read. Had the document been merged again, the
    // cleared rows would be back.
    EXPECT_TRUE(merge_remote_conversation(console, first).ok());
    EXPECT_TRUE(console.console.rows.empty());

    const auto second = rcm_conversation_of({"one", "two"});
    EXPECT_TRUE(merge_remote_conversation(console, second).ok());
    EXPECT_EQ(rcm_outputs_of(console.console), (std::vector<std::string>{"one", "two"}));

    // A document that does not read is an error and keeps the rows and the handle.
    const auto broken = std::make_shared<const json::Value>(rcm_parse(R"({"rows":"none"})"));
    EXPECT_FALSE(merge_remote_conversation(console, broken).ok());
    EXPECT_EQ(console.applied, second);
    EXPECT_EQ(rcm_outputs_of(console.console), (std::vector<std::string>{"one", "two"}));

    // No document: the handle is dropped, so the same document merges again when it comes back.
    EXPECT_TRUE(merge_remote_conversation(console, nullptr).ok());
    EXPECT_FALSE(console.applied);
    // The rows are emptied by hand so that the two found below can only come from a fresh merge,
    // not from what the console still held.
    console.console.rows.clear();
    EXPECT_TRUE(merge_remote_conversation(console, second).ok());
    EXPECT_EQ(rcm_outputs_of(console.console).size(), 2u);
}

TEST(RemoteConsoleModel, TheHostsQueuedPromptsComeWithTheConversation) {
    struct Case {
        std::string_view queued;
        std::vector<RemoteQueuedPrompt> read;
    } cases[] = {
        {"null", {}},
        {"[]", {}},
        {R"([{"uuid":"s-1","text":"check the mill","state":"queued"},{"uuid":"s-2","text":"docks","state":"started"}])",
         {{"s-1", "check the mill", "queued"}, {"s-2", "docks", "started"}}},
        // An entry without its three texts is skipped; the others keep their order.
        {R"([{"uuid":"s-1","text":7,"state":"queued"},"s-2",{"uuid":"s-3","text":"docks","state":"queued"}])",
         {{"s-3", "docks", "queued"}}},
    };
    for (const Case& c : cases) {
        // The shared document is const, so it is copied here before the queue is added.
        json::Value document = *rcm_conversation_of({"Hello"});
        document.as_object().set("queued", rcm_parse(c.queued));
        // The queue is read once directly and once through the merge, and both must give the same
        // list. Null and an empty array both read as no prompts.
        EXPECT_EQ(remote_queued_prompts(&document), c.read) << c.queued;
        RemoteConsole console;
        ASSERT_TRUE(merge_remote_conversation(console, std::make_shared<const json::Value>(document)).ok());
        EXPECT_EQ(console.queued, c.read) << c.queued;
        // The document going away takes its queue with it.
        ASSERT_TRUE(merge_remote_conversation(console, nullptr).ok());
        EXPECT_TRUE(console.queued.empty());
    }
    EXPECT_EQ(remote_queued_prompt_caption({"s-1", "check the mill", "queued"}), "You \u00B7 queued");
}

// A sent prompt joins the recall history (the newest 100), empties the draft
// only when the draft is that text, and ends any browsing of the history.
TEST(RemoteConsoleModel, SentPromptsAreRememberedForRecall) {
    RemoteConsole console;
    console.composer.draft = "first";
    remember_remote_prompt(console, "first");
    EXPECT_EQ(console.composer.draft, "");
    console.composer.draft = "typed since";
    remember_remote_prompt(console, "second");
    EXPECT_EQ(console.composer.draft, "typed since") << "a draft other than the sent text stays";
    EXPECT_EQ(console.composer.sent_history, (std::deque<std::string>{"first", "second"}));

    // Two prompts are already there and 99 more follow, p3 to p101, which makes 101 for a history
    // of 100.
    for (int i = 3; i <= 101; ++i) remember_remote_prompt(console, "p" + std::to_string(i));
    ASSERT_EQ(console.composer.sent_history.size(), 100u) << "the 101st drops the first";
    EXPECT_EQ(console.composer.sent_history.front(), "second");
    EXPECT_EQ(console.composer.sent_history.back(), "p101");

    // Browsing back, then sending: the next recall starts again from the newest.
    ASSERT_TRUE(recall_older_instruction(console.composer));
    // The first recall shows p101 and the second p100, so browsing stands one step away from the
    // newest entry when the prompt is sent.
    ASSERT_TRUE(recall_older_instruction(console.composer));
    EXPECT_EQ(console.composer.draft, "p100");
    // The text passed is the draft itself, which this call also empties. The recall below shows
    // that the text still reached the history. Had the browsing position been kept, that recall
    // would have gone on to an older prompt.
    remember_remote_prompt(console, console.composer.draft);
    EXPECT_FALSE(console.composer.history_browsing);
    EXPECT_EQ(console.composer.draft, "");
    ASSERT_TRUE(recall_older_instruction(console.composer));
    EXPECT_EQ(console.composer.draft, "p100") << "the prompt just sent is the newest";
    ASSERT_TRUE(recall_newer_instruction(console.composer));
    EXPECT_EQ(console.composer.draft, "") << "leaving the history gives back the empty draft";
}

}  // namespace
}  // namespace vantoril::window
