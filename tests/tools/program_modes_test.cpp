/*
 * Runs the built program as a child process in its two modes, a one-shot tool client and a
 * line-based server, and checks exit code, standard output and standard error as a caller outside
 * sees them. Tests that need a tool's reply start a served endpoint, pass its address and token
 * through environment variables and hand run_program the whole input at once. The memory test
 * keeps its child running behind pipes instead, since it has to alternate writes, reads and looks
 * at /proc. The literal texts are the contract with callers, so a changed message has to be
 * changed here too.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "bridge_test_support.h"
#include "json/text_reader.h"
#include "platform/process.h"
#include "platform/sigpipe.h"
#include "support/run_program.h"
#include "tools/mcp_server.h"
#include "tools/request_ids.h"

namespace vantoril::tools {
namespace {

using vantoril::test::run_program;

// Both variables are set but empty, and the program treats that like having none: the answer is
// the launch message, not the one for a bad endpoint.
const std::map<std::string, std::string> kNoEndpoint = {{"BRINMARSH_QUARRYDEN_ENDPOINT", ""},
                                                        {"BRINMARSH_QUARRYDEN_TOKEN", ""}};

// The listener is destroyed on return, which closes the port the kernel picked, so a later
// connection to this address is refused. Empty when the bind fails.
std::string closed_port_endpoint() {
    auto listener = platform::LoopbackListener::bind_any_port();
    return listener ? *listener->local_address() : std::string();
}

// Each case ends with exit code 1 and nothing on standard output, and standard error tells which
// check stopped it. The checks have an order: a wrong argument count gives the usage line even
// though the endpoint is missing too, and a missing endpoint is reported before a missing token.
TEST(ToolClientProgram, FailuresBeforeAnyReply) {
    const std::string closed = closed_port_endpoint();
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string input;
        // Compared with the whole of standard error, not just its start. Empty means that a JSON
        // parse error is expected instead.
        std::string err_prefix;
    };
    // The gate counts bytes and reports one past the limit, not the input's length: 65536 spaces
    // and the two bytes of the last character make 65538, yet the message says 65537. The size
    // refusal also wins over the UTF-8 check, so a character cut in half at the gate is not
    // reported as bad text.
    const Case cases[] = {
        {"two arguments", {"quarryden_inspect", "{}"}, kNoEndpoint, "",
         "Usage: --quarryden-tool TOOL JSON_ARGUMENTS REQUEST_ID (reuse request ID on retries)\n"},
        {"four arguments", {"a", "{}", "r", "x"}, kNoEndpoint, "",
         "Usage: --quarryden-tool TOOL JSON_ARGUMENTS REQUEST_ID (reuse request ID on retries)\n"},
        {"no endpoint", {"a", "{}", "r"}, kNoEndpoint, "", "Launch this agent from Quarryden to use app tools\n"},
        {"no token", {"a", "{}", "r"}, {{"BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:1"}, {"BRINMARSH_QUARRYDEN_TOKEN", ""}},
         "", "Missing Quarryden session credential\n"},
        {"host name endpoint", {"a", "{}", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", "localhost:1234"}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}}, "",
         "Invalid local tool endpoint\n"},
        {"remote endpoint", {"a", "{}", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", "10.0.0.1:1234"}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}}, "",
         "Quarryden tool endpoint must be loopback\n"},
        {"dash x is JSON text", {"a", "-x", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", closed}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}}, "", ""},
        {"standard input over the gate", {"a", "-", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", closed}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}}, std::string(65537, ' '),
         "refused, no effect: bridge_arguments gate limit=65536 actual=65537\n"},
        {"standard input not UTF-8", {"a", "-", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", closed}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}}, "{\"k\":\"\xFF\"}",
         "stream did not contain valid UTF-8\n"},
        {"over the gate with a character cut at the gate", {"a", "-", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", closed}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}},
         std::string(65536, ' ') + "\xC3\xA9",
         "refused, no effect: bridge_arguments gate limit=65536 actual=65537\n"},
        {"nobody listening", {"a", "{}", "r"},
         {{"BRINMARSH_QUARRYDEN_ENDPOINT", closed}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}}, "",
         "Connection refused (os error 111)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {VANTORIL_PROGRAM, "--quarryden-tool"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = run_program(argv, c.env, c.input);
        EXPECT_EQ(run.exit_code, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        // For a JSON error only the position is checked, so the parser may word its message
        // freely.
        if (!c.err_prefix.empty()) EXPECT_EQ(run.err, c.err_prefix) << c.name;
        else EXPECT_NE(run.err.find(" at line 1 column "), std::string::npos) << c.name << run.err;
    }
}

TEST(ToolClientProgram, PrintsTheReplyLine) {
    // The echo sends back the call it was given, so the printed line shows what travelled over the
    // connection.
    bridge_test::ServedEndpoint served(std::make_shared<bridge_test::EchoExecutor>());
    struct Case {
        std::string arguments;
        std::string input;
        std::string sent;
    };
    // Arguments are parsed and written anew before sending: white space goes and keys are sorted,
    // so b before a arrives as a before b. A bare 42 shows that they need not be an object. Only a
    // lone "-" reads standard input, where both leading byte order marks are dropped.
    const Case cases[] = {
        {"42", "", "42"},
        {"-", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "{}"},
        {"-", "{\"b\": [1], \"a\": null}\n", R"({"a":null,"b":[1]})"},
        {" {\"k\":\"v\"} ", "", R"({"k":"v"})"},
    };
    for (const auto& c : cases) {
        auto run = run_program({VANTORIL_PROGRAM, "--quarryden-tool", "quarryden_plan", c.arguments, "call-1"},
                               served.client_env(), c.input);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, R"({"result":{"echo":{"arguments":)" + c.sent +
                               R"(,"request_id":"call-1","tool":"quarryden_plan"}},"success":true})" "\n");
    }
}

// A refusal by the bridge server is still a reply: printed, exit code 0.
TEST(ToolClientProgram, WrongTokenIsAPrintedRefusal) {
    bridge_test::ServedEndpoint served(std::make_shared<bridge_test::EchoExecutor>());
    auto env = served.client_env();
    // Only the token is replaced. The endpoint stays right, so the connection opens and the
    // refusal comes back as a reply line rather than as a client error.
    env["BRINMARSH_QUARRYDEN_TOKEN"] = std::string(64, '0');
    auto run = run_program({VANTORIL_PROGRAM, "--quarryden-tool", "quarryden_plan", "{}", "r"}, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, R"({"error":"Local tool authentication failed","success":false})" "\n");
}

// A complete request is waiting on standard input; the empty output shows that it is not answered
// before the credentials are checked.
TEST(McpServerProgram, MissingCredentialsEndBeforeReading) {
    auto run = run_program({VANTORIL_PROGRAM, "--mcp-server"}, kNoEndpoint, "{\"id\":1,\"method\":\"initialize\"}\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Launch this agent from Quarryden to use app tools\n");
}

TEST(McpServerProgram, ServesUntilInputEnds) {
    bridge_test::ServedEndpoint served(std::make_shared<PendingToolExecutor>(ToolSessionKind::TerminalOrPlugin));
    // The extra word after the mode name changes nothing, and the end of the input ends the server
    // with exit code 0.
    auto run = run_program({VANTORIL_PROGRAM, "--mcp-server", "ignored"}, served.client_env(),
                           "{\"id\":1,\"method\":\"tools/list\"}\n"
                           "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"quarryden_workspace\"}}\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The tool list is long, so the first line is parsed and checked in part, while everything
    // after it is compared byte for byte.
    auto newline = run.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    auto listed = json::parse(run.out.substr(0, newline));
    ASSERT_TRUE(listed);
    const auto& tools = listed->find("result")->find("tools")->as_array();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(*tools[0].find("name"), json::Value("quarryden_workspace"));
    EXPECT_EQ(tools[0].find("type"), nullptr);
    // A refused tool is an ordinary result marked isError, not a JSON-RPC error. The tool's reply
    // sits in the text field as a string, which is why its quotes are escaped.
    EXPECT_EQ(run.out.substr(newline + 1),
              R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"{\"error\":\"refused, no effect: quarryden_workspace cannot be executed by this build yet\",\"success\":false}","type":"text"}],"isError":true}})"
              "\n");
}

// Calls sent at once reach the window in the order of their lines, each on its
// own connection, and every answer goes back in that order with its own result.
TEST(McpServerProgram, CallsSentAtOnceAreAnsweredInTheirOrder) {
    auto executor = std::make_shared<bridge_test::EchoExecutor>();
    bridge_test::ServedEndpoint served(executor);
    // Three times the number of calls that may run at once, so later calls have to wait for
    // earlier ones to finish.
    constexpr int kCalls = 3 * static_cast<int>(kMcpCallsAtOnce);
    std::string input;
    for (int i = 0; i < kCalls; ++i) {
        input += R"({"id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"quarryden_inspect","arguments":{"n":)" +
                 std::to_string(i) + "}}}\n";
        // The ping must keep its place among the tool calls. With a limit of 4, for example, there
        // are 12 calls, the ping follows call 6, and its answer is the line with index 7.
        if (i == kCalls / 2) input += R"({"id":"ping","method":"ping"})" "\n";
    }
    auto run = run_program({VANTORIL_PROGRAM, "--mcp-server"}, served.client_env(), input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines;
    // Text after the last newline is not collected, so a cut-off last answer shows up as a missing
    // line in the count below.
    for (std::size_t at = 0, feed; (feed = run.out.find('\n', at)) != std::string::npos; at = feed + 1)
        lines.push_back(run.out.substr(at, feed - at));
    // One answer for each call and one for the ping. The loop below indexes without further
    // checks, so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCalls + 1)) << run.out.substr(0, 2000);
    std::size_t line = 0;
    for (int i = 0; i < kCalls; ++i, ++line) {
        auto answer = json::parse(lines[line]);
        ASSERT_TRUE(answer) << lines[line];
        EXPECT_EQ(*answer->find("id"), json::Value(static_cast<std::int64_t>(i))) << lines[line];
        const std::string& text = answer->find("result")->find("content")->as_array()[0].find("text")->as_string();
        EXPECT_NE(text.find(R"("arguments":{"n":)" + std::to_string(i) + "}"), std::string::npos) << text;
        // The increment moves on to the ping's answer, and the loop's own increment then steps
        // past it to the next call.
        if (i == kCalls / 2) EXPECT_EQ(lines[++line], R"({"id":"ping","jsonrpc":"2.0","result":{}})");
    }
    // The window saw the calls in the order of their lines.
    const std::vector<std::string> ids = executor->request_ids();
    // The order of the answers alone would not prove the order of arrival. This tool's IDs follow
    // from name and arguments without a random part, so the expected list can be computed from the
    // index.
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(ids[static_cast<std::size_t>(i)],
                  derive_tool_request_id("quarryden_inspect", *json::parse(R"({"n":)" + std::to_string(i) + "}")));
}

// A running `vantoril --mcp-server` fed through its standard input pipe.
class McpServerChild {
public:
    // Failures are reported with ADD_FAILURE because the ASSERT macros return from the function,
    // which a constructor does not allow.
    McpServerChild() {
        platform::SpawnRequest request;
        request.executable = VANTORIL_PROGRAM;
        request.args = {"--mcp-server"};
        // The credentials only have to be present and well formed: the test below sends initialize
        // lines and no tool call.
        request.environment = {{"BRINMARSH_QUARRYDEN_ENDPOINT", "127.0.0.1:1"}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}};
        request.stdin_mode = request.stdout_mode = platform::StdioMode::Pipe;
        auto started = platform::spawn_process(request, job_);
        if (!started) ADD_FAILURE() << started.error();
        else process_ = std::move(started).value();
    }

    // Loops because a pipe may take fewer bytes than offered. Writing after the child has exited
    // raises SIGPIPE, which by default ends the whole test process, hence the guard; the caller
    // then sees false.
    bool write(std::string_view bytes) {
        platform::SigpipeGuard guard;
        while (!bytes.empty()) {
            const ssize_t n = ::write(process_.stdin_pipe().get(), bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next reply line; empty when none comes within 30 seconds.
    std::string read_line() {
        for (;;) {
            // The buffer is searched before polling, because a line that arrived together with the
            // previous one would not wake poll again. The newline stays on the returned line.
            if (auto feed = pending_.find('\n'); feed != std::string::npos) {
                std::string line = pending_.substr(0, feed + 1);
                pending_.erase(0, feed + 1);
                return line;
            }
            pollfd p{process_.stdout_pipe().get(), POLLIN, 0};
            char buffer[4096];
            if (::poll(&p, 1, 30000) <= 0) return {};
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The peak resident size so far, in KiB.
    long peak_kib() const {
        const std::string status = vantoril::test::read_proc_file("/proc/" + std::to_string(process_.pid()) + "/status");
        // VmHWM is the high-water mark, so memory that was taken and freed again still counts. For
        // "VmHWM: 5120 kB" the result is 5120, as stol skips the blanks and stops at the unit; -1
        // when the field is missing.
        const auto at = status.find("VmHWM:");
        return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
    }

    platform::ExitStatus finish() {
        // Closing the pipe is what ends the server, so it has to come before the wait, which would
        // otherwise not return.
        process_.stdin_pipe().reset();
        auto status = process_.wait();
        return status ? *status : platform::ExitStatus{};
    }

private:
    // Declared before process_, so the job exists when the constructor spawns into it and is
    // destroyed after the process handle.
    platform::Job job_ = std::move(platform::Job::create().value());
    platform::ChildProcess process_;
    // Bytes read beyond the last line handed out, kept for the next read_line.
    std::string pending_;
};

TEST(McpServerProgram, AnOverLongLineIsAnsweredWithoutBeingHeld) {
    McpServerChild server;
    ASSERT_TRUE(server.write("{\"id\":1,\"method\":\"initialize\"}\n"));
    ASSERT_NE(server.read_line().find("brinmarsh-quarryden"), std::string::npos);
    // Taken after a first answer, so that the cost of starting up is not counted as growth.
    const long start = server.peak_kib();
    ASSERT_GT(start, 0);

    const std::string block(1 << 20, 'x');
    // 256 blocks of 1 MiB without a newline make a single line of 256 MiB.
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(server.write(block)) << "after " << i << " MiB";
    // The newline ends the long line, and the request behind it shows that the server finds the
    // start of the next line again. The refusal carries a null id.
    ASSERT_TRUE(server.write("\n{\"id\":2,\"method\":\"initialize\"}\n"));
    EXPECT_EQ(server.read_line(),
              R"({"error":{"code":-32600,"message":"Frame exceeds the Quarryden bridge request bound"},"id":null,"jsonrpc":"2.0"})"
              "\n");
    const std::string next = server.read_line();
    EXPECT_TRUE(next.starts_with("{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":")) << next;
    const long peak = server.peak_kib();
    // The growth allowed is 8192 KiB, a 32nd of the line, so a server that stored the line would
    // fail by far.
    EXPECT_LT(peak - start, 8 * 1024) << "peak " << peak << " KiB after a 256 MiB line, " << start << " KiB at start";

    const auto exit = server.finish();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
}

}  // namespace
}  // namespace vantoril::tools
