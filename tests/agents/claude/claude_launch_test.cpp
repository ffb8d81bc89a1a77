// Claude Code launch: the argument list, the session identity, the launch
// environment, the configuration folder and the first control request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "agents/claude/claude_history.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_wire.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

// Expected at the head of each argument list, in exactly this order, since whole vectors are
// compared. An option and its value are two neighbouring elements here, while the session options
// that follow use a single element with "=".
const std::vector<std::string> fixed_arguments = {"-p",
                                                  "--output-format",
                                                  "stream-json",
                                                  "--input-format",
                                                  "stream-json",
                                                  "--verbose",
                                                  "--include-partial-messages",
                                                  "--forward-subagent-text",
                                                  "--permission-prompt-tool",
                                                  "stdio",
                                                  "--permission-mode",
                                                  "default",
                                                  "--setting-sources",
                                                  "user"};

// Works on a copy, so one case cannot change the constant that the others start from.
std::vector<std::string> with_fixed(std::vector<std::string> tail) {
    auto args = fixed_arguments;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

TEST(ClaudeLaunchArguments, ExactLists) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The last field is the secret. The expected configuration shows the endpoint as it is but
    // replaces the token with a ${...} reference, so its value has to reach the child through the
    // environment.
    providers::ToolBridge bridge{"/opt/vantoril/vantoril", "127.0.0.1:4100", "tok"};
    // Z is given before A on purpose. The numbers in the variable names follow the given order, so
    // Z has 0 and A has 1, while the JSON lists its keys sorted. The argument "a b" shows that
    // spaces do not split an argument.
    AcpPluginServer lint{"lint", "/usr/bin/lint", {"--serve", "a b"}, {{"Z", "1"}, {"A", "2"}}};
    // Has the same name as the bridge's entry in the configuration, to show which of the two
    // stays.
    AcpPluginServer shadow{"quarryden", "/bin/other", {}, {}};
    struct Case {
        const char* name;
        std::string target;
        bool resume;
        std::optional<providers::ToolBridge> bridge;
        std::vector<AcpPluginServer> plugins;
        std::vector<std::string> expected;
    };
    // The resume flag selects --resume or --session-id; the target is joined to it with "=", so a
    // path with spaces stays one argument. --mcp-config is added when there is a bridge or a
    // plugin server, and left out otherwise.
    const std::vector<Case> cases = {
        {"new session, nothing else", id, false, std::nullopt, {}, with_fixed({"--session-id=" + id})},
        {"resume of a Windows path with spaces",
         R"(C:\Users\A B\.claude\projects\p\s.jsonl)",
         true,
         std::nullopt,
         {},
         with_fixed({R"(--resume=C:\Users\A B\.claude\projects\p\s.jsonl)"})},
        {"tool bridge",
         id,
         false,
         bridge,
         {},
         with_fixed({"--session-id=" + id, "--mcp-config",
                     R"({"mcpServers":{"quarryden":{"args":["--mcp-server"],"command":"/opt/vantoril/vantoril","env":{"BRINMARSH_QUARRYDEN_ENDPOINT":"127.0.0.1:4100","BRINMARSH_QUARRYDEN_TOKEN":"${BRINMARSH_QUARRYDEN_TOKEN}"}}}})"})},
        {"plugin server only",
         id,
         true,
         std::nullopt,
         {lint},
         with_fixed({"--resume=" + id, "--mcp-config",
                     R"({"mcpServers":{"lint":{"args":["--serve","a b"],"command":"/usr/bin/lint","env":{"A":"${BRINMARSH_QUARRYDEN_PLUGIN_ENV_1}","Z":"${BRINMARSH_QUARRYDEN_PLUGIN_ENV_0}"}}}})"})},
        {"a plugin named like the bridge replaces it",
         id,
         false,
         bridge,
         {shadow},
         with_fixed({"--session-id=" + id, "--mcp-config",
                     R"({"mcpServers":{"quarryden":{"args":[],"command":"/bin/other","env":{}}}})"})},
    };
    for (const auto& c : cases) {
        auto args = build_claude_cli_arguments(c.target, c.resume, c.bridge, c.plugins);
        EXPECT_EQ(args, c.expected) << c.name;
        // No secret on the command line.
        for (const auto& arg : args) EXPECT_EQ(arg.find("tok\""), std::string::npos) << arg;
    }
    // The values that belong to the references in the argument list. Both sides must number alike:
    // lint's Z is 0 and its A is 1, and shadow has no variables to add. A different numbering
    // would hand a server the wrong value.
    EXPECT_EQ(claude_plugin_secret_environment({lint, shadow}),
              (platform::VariableList{{"BRINMARSH_QUARRYDEN_PLUGIN_ENV_0", "1"}, {"BRINMARSH_QUARRYDEN_PLUGIN_ENV_1", "2"}}));
}

TEST(ClaudeMcpServerObject, CommandArgumentsAndVariablesInKeyOrder) {
    struct Case {
        AcpPluginServer server;
        std::string expected;
    };
    // Here the variables appear with their plain values instead of references, so this object
    // differs from what the command line carries. Arguments keep their order, the variables are
    // sorted by name, and empty lists are still written as [] and {}.
    const Case cases[] = {
        {{"lint", "/usr/bin/lint", {"--serve", "a b"}, {{"Z", "1"}, {"A", "2"}}},
         R"({"args":["--serve","a b"],"command":"/usr/bin/lint","env":{"A":"2","Z":"1"}})"},
        {{"bare", "bare-mcp", {}, {}}, R"({"args":[],"command":"bare-mcp","env":{}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json::write_compact(claude_mcp_server_object(c.server)), c.expected);
}

TEST(ClaudeSessionIdentity, VersionFourFormAndFresh) {
    // Being a set, it drops repeats, so a size of 64 at the end means that the 64 ids all differ.
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto id = new_claude_session_identity();
        ASSERT_TRUE(id.ok());
        ASSERT_EQ(id->size(), 36u);
        // The 8-4-4-4-12 grouping of a UUID puts its dashes at these positions, counted from zero.
        // The remaining 32 characters must be lower-case hex digits.
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[at], '-') << *id;
        for (std::size_t k = 0; k < id->size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) continue;
            char ch = (*id)[k];
            EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) << *id;
        }
        // Position 14 holds the version digit. Position 19 holds the variant, whose two top bits
        // are 1 and 0, which leaves 8, 9, a or b.
        EXPECT_EQ((*id)[14], '4') << *id;
        EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(ClaudeLaunchEnvironment, GitInstructionsOnlyForWslProjects) {
    const platform::VariableList base = {{"A", "1"}};
    struct Case {
        const char* project;
        platform::VariableList given;
        platform::VariableList expected;
    };
    // The variable is added for the \\wsl.localhost path but not for a drive path or a Linux path.
    // If the launch already sets it, here to "0", that value is kept and no second entry appears.
    const std::vector<Case> cases = {
        {R"(\\wsl.localhost\Ubuntu\home\me\work)", base, {{"A", "1"}, {"CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS", "1"}}},
        {R"(C:\work\project)", base, base},
        {"/home/me/work", base, base},
        {R"(\\wsl.localhost\Ubuntu\home\me\work)",
         {{"CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS", "0"}},
         {{"CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS", "0"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(claude_launch_environment(c.project, c.given), c.expected) << c.project;
}

// Sets or removes a variable of this process for one test and restores it.
class ScopedVariable {
public:
    // A null value removes the variable, while "" sets it to an empty text; the tests below need
    // both. The old value is copied into a string before the change, because the pointer from
    // getenv may not outlive a setenv.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // A variable that was absent before is removed again rather than left empty, since the code
    // tested here can tell the two apart from a set one and later tests share this process.
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name has to outlive the object. The callers here pass
    // string literals, which do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ClaudeConfigDir, TheLaunchsFolderElseThisProgramsElseTheHomeFolders) {
    ScopedVariable home("HOME", "/users/me");
    {
        ScopedVariable own("CLAUDE_CONFIG_DIR", "/own/claude");
        EXPECT_EQ(claude_config_dir({{"CLAUDE_CONFIG_DIR", "/launch/claude"}}), "/launch/claude");
        // Names are compared with regard to case: the lower-case entry in the launch list does not
        // count, so the process's own variable decides.
        EXPECT_EQ(claude_config_dir({{"claude_config_dir", "/other"}}), "/own/claude");
        EXPECT_EQ(claude_config_dir({}), "/own/claude");
        EXPECT_EQ(default_claude_config_dir(), std::filesystem::path("/own/claude"));
    }
    {
        ScopedVariable own("CLAUDE_CONFIG_DIR", "");
        EXPECT_EQ(default_claude_config_dir(), std::filesystem::path("/users/me/.claude")) << "an empty one is not used";
    }
    ScopedVariable own("CLAUDE_CONFIG_DIR", nullptr);
    EXPECT_EQ(claude_config_dir({}), "/users/me/.claude");
    EXPECT_EQ(default_claude_config_dir(), std::filesystem::path("/users/me/.claude"));
    // Covers the value set at the top of this test. Locals are destroyed in reverse order, so this
    // one puts "/users/me" back first and then the outer one restores what was there before the
    // test.
    ScopedVariable no_home("HOME", nullptr);
    // With neither variable to go by, the result is a relative ".claude". A folder named by the
    // launch does not need HOME, as the next line shows.
    EXPECT_EQ(claude_config_dir({}), ".claude");
    EXPECT_EQ(claude_config_dir({{"CLAUDE_CONFIG_DIR", "/launch/claude"}}), "/launch/claude");
}

TEST(ClaudeConfigVariables, OnlyTheTwoClaudeVariablesAreRemovedInOrder) {
    // The configuration folder is listed twice, and both entries must go. The longer name and the
    // lower-case one stay, so the match is on the whole name and its case.
    platform::VariableList env = {{"A", "1"},
                                  {"CLAUDE_CONFIG_DIR", "/x"},
                                  {"CLAUDE_CODE_PROJECT_DIR_NAME", "p"},
                                  {"CLAUDE_CONFIG_DIR_EXTRA", "kept"},
                                  {"claude_config_dir", "kept"},
                                  {"CLAUDE_CONFIG_DIR", "/y"},
                                  {"B", "2"}};
    remove_claude_config_variables(env);
    const platform::VariableList kept = {
        {"A", "1"}, {"CLAUDE_CONFIG_DIR_EXTRA", "kept"}, {"claude_config_dir", "kept"}, {"B", "2"}};
    EXPECT_EQ(env, kept);
}

// The child gets the chosen folder once, and never the project name this
// program was started with.
TEST(ClaudeConfigVariables, AChildGetsTheChosenFolderAndNoInheritedProjectName) {
    test::TempDir dir;
    // These are set in the test's own process, because the child would otherwise inherit them. The
    // project name has to be filtered out, and the folder replaced when the launch names another.
    ScopedVariable project("CLAUDE_CODE_PROJECT_DIR_NAME", "-home-someone-else");
    ScopedVariable inherited("CLAUDE_CONFIG_DIR", "/inherited/claude");
    ScopedVariable home("HOME", dir.path().c_str());
    struct Case {
        platform::VariableList launch_env;
        std::string folder;
    };
    // The first case names a folder, which wins over the inherited one. The second names none, so
    // the inherited folder is used and reported back.
    const Case cases[] = {{{{"CLAUDE_CONFIG_DIR", "/accounts/claude-3"}}, "/accounts/claude-3"},
                          {{}, "/inherited/claude"}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.path() + "/env-" + std::to_string(n++);
        // The path in "out" arrives as $0. The environment goes to a temporary name first and is
        // then renamed, so once the wait below sees the file it is complete. exec cat keeps the
        // child running on its input instead of letting it exit.
        const providers::Command shell{"/bin/sh", {"-c", "env > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; exec cat", out}};
        std::string config_dir;
        // The last argument is filled in by the call with the folder the child was given, so the
        // caller can look for transcripts in the same place.
        auto child = launch_claude_child(shell, {}, dir.path(), c.launch_env, config_dir);
        ASSERT_TRUE(child.ok()) << child.error();
        EXPECT_EQ(config_dir, c.folder);
        ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(out); }));
        std::ifstream in(out);
        std::set<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.insert(line);
        // Two different values for the folder would make this count 2, which would leave it to the
        // child which one it uses. The check after it makes sure that the one left is the chosen
        // folder.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.starts_with("CLAUDE_CONFIG_DIR="); }),
                  1);
        EXPECT_EQ(lines.count("CLAUDE_CONFIG_DIR=" + c.folder), 1u);
        for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("CLAUDE_CODE_PROJECT_DIR_NAME=")) << line;
    }
}

TEST(ClaudeCreateConversation, StartsWithInitializeRequestAndIdentity) {
    // `cat` stands for the CLI: it echoes what is written to it; the CLI arguments become unused shell parameters.
    const providers::Command echo{"/bin/sh", {"-c", "exec cat", "sh"}};
    auto made = create_claude_conversation(echo, "/tmp", {{"CLAUDE_CONFIG_DIR", "/cfg"}});
    ASSERT_TRUE(made.ok()) << made.error();
    ClaudeConversation& c = *made;
    const ClaudeWire& w = c.wire;
    EXPECT_EQ(c.provider, AcpProvider::Claude);
    EXPECT_TRUE(c.supports_load_session);
    EXPECT_FALSE(c.initialized);
    EXPECT_FALSE(c.busy);
    // A new conversation has no session_id yet, although the wire already holds the identity
    // passed to the child. A resumed one has its session_id from the start.
    EXPECT_FALSE(c.session_id);
    EXPECT_EQ(c.turn_counter, 1u);
    EXPECT_EQ(c.current_mode, "default");
    EXPECT_EQ(c.modes, (std::vector<SessionChoice>{{"default", "Ask before tools"},
                                                   {"acceptEdits", "Accept file edits"},
                                                   {"plan", "Plan only"},
                                                   {"auto", "Auto (classifier)"}}));
    EXPECT_EQ(w.config_dir, "/cfg");
    EXPECT_EQ(w.session_identity.size(), 36u);
    EXPECT_EQ(w.launch_command, echo);
    // Number 1 went into "quarryden-1", the initialize request, which is still waiting for its
    // answer. The next request therefore gets 2.
    EXPECT_EQ(w.next_control_id, 2u);
    ASSERT_EQ(w.pending_controls.size(), 1u);
    EXPECT_EQ(w.pending_controls.begin()->first, "quarryden-1");
    EXPECT_EQ(w.pending_controls.begin()->second.kind, PendingControl::Kind::Initialize);

    // The echoed request line comes back as the first frame.
    std::optional<providers::ProviderFrame> frame;
    // The predicate stores the frame it receives, so the value is still there after the wait. The
    // wait's own result is not needed, because the assertion below looks at the frame.
    test::wait_until([&] { return (frame = c.process.incoming.try_receive()).has_value(); }, std::chrono::seconds(60));
    ASSERT_TRUE(frame);
    // A child that has ended delivers a closed frame instead of JSON. Reporting its reason says
    // more than a failed type check would.
    if (auto* closed = std::get_if<providers::ClosedFrame>(&*frame)) FAIL() << closed->reason;
    ASSERT_TRUE(std::holds_alternative<json::Value>(*frame));
    EXPECT_EQ(json::write_compact(std::get<json::Value>(*frame)),
              R"({"request":{"subtype":"initialize"},"request_id":"quarryden-1","type":"control_request"})");
    terminate_acp_provider(c);
    EXPECT_TRUE(c.process.exited);
}

TEST(ClaudeCreateConversation, AResumedConversationKeepsItsSessionAndWaitsForInitialize) {
    // The shell writes its arguments to its standard output, one a line, then echoes its input.
    const providers::Command echo{"/bin/sh", {"-c", "printf '%s\\n' \"$@\" >&2; exec cat", "sh"}};
    const std::string session = "0c8d6f0e-5b1a-4a3e-9d2f-1b2c3d4e5f60";
    auto made = resume_claude_conversation(echo, "/tmp", {{"CLAUDE_CONFIG_DIR", "/cfg"}}, session);
    ASSERT_TRUE(made.ok()) << made.error();
    ClaudeConversation& c = *made;
    EXPECT_EQ(c.session_id, std::optional<std::string>(session));
    EXPECT_EQ(c.wire.session_identity, session);
    EXPECT_EQ(c.wire.resume_target, std::optional<std::string>(session));
    // Stays set until the CLI has answered. An error that arrives in the meantime is then treated
    // as a failed resume and not as a failed turn.
    EXPECT_TRUE(c.wire.resume_pending);
    test::wait_until([&] { return read_acp_provider_stderr(c).find("--resume=" + session) != std::string::npos; },
                     std::chrono::seconds(5));
    // The line break in the search text makes sure that the id ends the argument and nothing is
    // attached to it. A resume must not carry --session-id as well, which the next line checks.
    EXPECT_NE(read_acp_provider_stderr(c).find("--resume=" + session + "\n"), std::string::npos);
    EXPECT_EQ(read_acp_provider_stderr(c).find("--session-id"), std::string::npos);
    terminate_acp_provider(c);
}

TEST(ClaudeCreateConversation, ASavedIdentityOutsideItsFormStartsNoChild) {
    // The accepted form is 1 to 64 ASCII letters, digits or "-": 64 characters pass and 65 do not,
    // and blanks, dots, slashes, underscores and the two bytes of an accented letter are refused.
    // That last text is written as two literals because the "a" after \xa9 would otherwise be read
    // as part of the hex escape.
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {
        {"0c8d6f0e-5b1a-4a3e-9d2f-1b2c3d4e5f60", true},
        {"A", true},
        {std::string(64, 'z'), true},
        {"", false},
        {std::string(65, 'z'), false},
        {"--dangerously-skip-permissions", true},  // letters and "-" only: one argument all the same
        {"abc def", false},
        {"../session", false},
        {"id_1", false},
        {"s\xc3\xa9" "ance", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(is_claude_session_identity(k.id), k.valid) << k.id;
        if (k.valid) continue;
        // The program does not exist either, so getting the message about the identity shows that
        // the id is checked before a launch is tried.
        auto made = resume_claude_conversation({"/nonexistent/claude", {}}, "/tmp", {}, k.id);
        ASSERT_FALSE(made.ok()) << k.id;
        EXPECT_EQ(made.error(), "Saved Claude session identity is not valid") << k.id;
    }
}

TEST(ClaudeSavedSessionFile, TheResumedHistoryElseTheConfigFoldersTranscript) {
    namespace fs = std::filesystem;
    test::TempDir root;
    const fs::path config = fs::path(root.path()) / "config";
    const std::string a = "1b5c3a4e-1111-4222-8333-944455556666", b = "2b5c3a4e-1111-4222-8333-944455556666";
    // Just b has a transcript in the configuration folder. That a has none is what leaves the last
    // lookup in this test empty.
    const fs::path kept = config / "projects" / "-work-proj" / (b + ".jsonl");
    test::write_file_with_folders(kept, "{}\n");
    const fs::path given = fs::path(root.path()) / "given.jsonl";
    test::write_file_with_folders(given, "{}\n");
    ClaudeConversation c;
    c.project_dir = "/work/proj";
    c.wire.config_dir = config.string();
    c.wire.session_identity = a;
    c.wire.history_file = given.string();
    // The history file belongs to the conversation's own identity, a, and is used for that id
    // alone. Asking for b passes over it and finds b's transcript in the project folder.
    EXPECT_EQ(locate_saved_session_file(c, a), std::optional<std::string>(given.string()));
    EXPECT_EQ(locate_saved_session_file(c, b), std::optional<std::string>(kept.string()));
    c.wire.history_file = (fs::path(root.path()) / "gone.jsonl").string();
    EXPECT_FALSE(locate_saved_session_file(c, a)) << "a missing history file falls back to the transcript";
}

TEST(ClaudeCreateConversation, MissingProgramFailsWithoutConversation) {
    // Unlike the refused identity above, this gets as far as the launch. A child that cannot be
    // started gives an error result and no half-made conversation.
    auto made = create_claude_conversation({"/nonexistent/claude", {}}, "/tmp", {});
    EXPECT_FALSE(made.ok());
}

}  // namespace
}  // namespace vantoril::agents
