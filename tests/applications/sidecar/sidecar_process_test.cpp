// The sidecar process against the tests' own sidecar (fixtures/sidecar.js) on
// the real node: launch checks, the child's environment, pipelined answers,
// the bounds of the pending table and of response lines, stopping, and a child
// that dies by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "applications/sidecar/sidecar_process.h"
#include "json/writer.h"
#include "platform/environment.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::applications {
namespace {

namespace cmd = sidecar_command;
using namespace std::chrono_literals;

// The macro must expand to a string literal, because the path is formed by joining adjacent
// literals. The directory is the child's working directory and also the base of the paths the
// tests expect the child to report.
const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

// Yields nullopt when no node is found, and the calling tests then return before they spawn
// anything. The runner module is given relative to the working directory; the environment test
// expects the child to see it as an absolute file address.
std::optional<SidecarLaunch> fixture_launch() {
    auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return std::nullopt;
    return SidecarLaunch{*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures, {}, {}};
}

// Unwraps the result without looking at it, so the ID and the command must be ones that
// new_sidecar_request accepts. Refusals made later, by send(), can still be tested with such a
// request.
SidecarRequest request(std::string id, SidecarCommand command) { return *new_sidecar_request(std::move(id), std::move(command)); }
// The reason doubles as the instruction to the fixture: "hold" leaves the request unanswered,
// "release" answers the held ones, and "garbage", "die" or "size:N" pick other behaviour. If the
// answer is lost after writing, the expected outcome is "uncertain", because the session may or
// may not have been closed.
SidecarRequest closing(std::string id, std::string reason) {
    return request(std::move(id), {cmd::CloseSession{"a1-g1", 1, std::move(reason)}});
}
// The fixture notes this request as held and leaves it open. Since it only reads, a lost answer is
// expected as "failed_no_effect", in contrast to the "uncertain" of closing().
SidecarRequest observing(std::string id) { return request(std::move(id), {cmd::Observe{"a1-g1", 1, 0, 0}}); }

// "ok <result as JSON>", or "<class> <message>" of a failed response or a failure.
std::string shown(const SidecarReply& reply) {
    // A failure gives two parts, outcome and message, while a response with ok false gives three,
    // with the error code in the middle. The expected texts in the tests rely on this layout.
    if (auto* failure = std::get_if<SidecarFailure>(&reply))
        return std::string(json::write_to_value(failure->outcome).as_string()) + " " + failure->message;
    const auto& response = std::get<SidecarResponse>(reply);
    // The error is dereferenced unchecked, so a response that is not ok has to carry one.
    if (!response.ok)
        return std::string(json::write_to_value(response.outcome).as_string()) + " " + response.error->code + " " +
               response.error->message;
    // The dash marks an absent result and keeps it distinct from a result that is JSON null, which
    // prints as "ok null".
    return "ok " + (response.result ? json::write_compact(*response.result) : "-");
}

// Waits until the sidecar noted that it holds `count` requests.
bool holds(const SidecarProcess& sidecar, std::size_t count) {
    // Each try takes a fresh snapshot and counts from its start. A note stays in the tail after
    // its request has been answered, so the number covers requests held so far by this child, not
    // those open right now.
    return test::wait_until([&] {
        const std::string tail = sidecar.stderr_tail();
        std::size_t n = 0;
        // Searching on from at + 1 steps past the match just counted: "held h1" followed by "held
        // h2" gives n = 2.
        for (std::size_t at = tail.find("held "); at != std::string::npos; at = tail.find("held ", at + 1)) ++n;
        return n >= count;
    });
}

// Each case breaks a copy of a valid launch, and an empty error text means it is accepted. The
// 129-byte ID comes with a blank executable, yet the ID is reported, which pins that the ID is
// examined first. Lower-case "path" is accepted and "Path" beside "PATH" is a duplicate, so
// override names are compared without regard to case. The value bound is inclusive: 4096 bytes
// pass and 4097 fail.
TEST(SidecarLaunchChecks, InOrder) {
    const SidecarLaunch good{"/usr/bin/node", "s.js", "r.mjs", kFixtures, {}, {}};
    struct Case {
        std::string id;
        std::function<void(SidecarLaunch&)> change;
        std::string error;
    };
    const std::string id_text = "Connection ID must be 1-128 visible ASCII bytes without whitespace";
    // An existing path that is a regular file, to show that the working directory must be a
    // directory and not merely exist.
    const std::string file = kFixtures + "/sidecar.js";
    platform::VariableList many;
    // One entry over the limit of 32, and none of the names is on the allow list. The expected
    // error is the limit, so the count has to be tested before the names.
    for (int i = 0; i < 33; ++i) many.emplace_back("NOT_LISTED_" + std::to_string(i), "v");
    // The lambdas that capture by reference use `many` and `file`, which outlive the loop. The
    // Runner module case passes the length 3 explicitly; without it the string would end at the
    // NUL and become a plain "a".
    for (const auto& c : std::vector<Case>{
             {std::string(128, 'c'), [](auto&) {}, ""},
             {std::string(129, 'c'), [](auto& l) { l.executable = " "; }, id_text},
             {"", [](auto&) {}, id_text},
             {"a b", [](auto&) {}, id_text},
             {"a\x80", [](auto&) {}, id_text},
             {"c", [](auto& l) { l.executable = "  "; }, "Invalid sidecar executable"},
             {"c", [](auto& l) { l.script = ""; }, "Invalid sidecar script"},
             {"c", [](auto& l) { l.runner_module = std::string("a\0b", 3); }, "Invalid Runner module"},
             {"c", [](auto& l) { l.working_directory = " \t"; }, "Invalid working directory"},
             {"c", [&](auto& l) { l.working_directory = file; }, "Sidecar working directory does not exist"},
             {"c", [&](auto& l) { l.environment = many; }, "Sidecar environment entry limit is 32"},
             {"c", [](auto& l) { l.environment = {{"path", "/bin"}}; }, ""},
             {"c", [](auto& l) { l.environment = {{"Path", "/bin"}, {"PATH", "/usr/bin"}}; },
              "Duplicate sidecar environment override for PATH"},
             {"c", [](auto& l) { l.environment = {{"NODE_OPTIONS", "--inspect"}}; },
              "Sidecar environment override NODE_OPTIONS is not allowlisted; pass connection and credential inputs "
              "through the typed sidecar protocol"},
             {"c", [](auto& l) { l.environment = {{"PATHX", "/bin"}}; },
              "Sidecar environment override PATHX is not allowlisted; pass connection and credential inputs through "
              "the typed sidecar protocol"},
             {"c", [](auto& l) { l.environment = {{"LANG", std::string(4096, 'v')}}; }, ""},
             {"c", [](auto& l) { l.environment = {{"LANG", std::string(4097, 'v')}}; },
              "Invalid bounded sidecar environment value"},
         }) {
        // A fresh copy per case keeps one case's change from leaking into the next.
        SidecarLaunch launch = good;
        c.change(launch);
        auto checked = SidecarLaunch::validate(c.id, launch);
        EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.id;
    }
    SidecarLaunch duplicated = good;
    // Two rounds over the names fill exactly 32 entries, which is within the limit, so the
    // duplicate is what gets reported. The first repeated entry is the first name of the list,
    // hence PATH in the message.
    for (int round = 0; round < 2; ++round)  // 32 entries, each name twice
        for (const std::string_view name : kSidecarEnvironmentNames) duplicated.environment.emplace_back(std::string(name), "v");
    EXPECT_EQ(SidecarLaunch::validate("c", duplicated).error(), "Duplicate sidecar environment override for PATH");
}

TEST(SidecarProcessTest, ChildEnvironmentIsTheAllowList) {
    auto launch = fixture_launch();
    if (!launch) return;
    ::setenv("VANTORIL_SIDECAR_TEST_SECRET", "hidden", 1);
    ::setenv("HOME", "/inherited-home", 1);
    // The names are given in lower case but looked up below as HOME and LANG, so an override must
    // reach the child under its listed spelling. It must also win over the HOME set in this
    // process just above.
    launch->environment = {{"home", "/override-home"}, {"lang", "C.UTF-8"}};
    auto sidecar = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(sidecar) << sidecar.error();
    // The fixture answers Connect with its own environment, arguments and working directory, so
    // the checks below see what the child really received.
    const SidecarReply reply = (*sidecar)->send(request("r1", {cmd::Connect{"runner", ConnectMode::Discover}}), 10s);
    ASSERT_TRUE(std::holds_alternative<SidecarResponse>(reply)) << shown(reply);
    const json::Value& result = *std::get<SidecarResponse>(reply).result;
    std::set<std::string> names;
    for (const auto& [name, value] : result.find("env")->as_object()) names.insert(std::string(name));
    for (const std::string& name : names) {
        // The runner module variable is the one name permitted outside the list, as it is set by
        // the launch itself. The secret set above would fail here if the parent's environment were
        // passed on whole.
        const bool listed = name == "POLVANE_RUNNER_MODULE" ||
                            std::find(std::begin(kSidecarEnvironmentNames), std::end(kSidecarEnvironmentNames), name) !=
                                std::end(kSidecarEnvironmentNames);
        EXPECT_TRUE(listed) << name << " reached the sidecar";
    }
    const json::Value& env = *result.find("env");
    EXPECT_EQ(env.find("HOME")->as_string(), "/override-home");
    EXPECT_EQ(env.find("LANG")->as_string(), "C.UTF-8");
    // Compares presence only: PATH is inherited when this process has one, and must not be made up
    // when it has none.
    EXPECT_EQ(env.find("PATH") != nullptr, ::getenv("PATH") != nullptr);
    EXPECT_EQ(env.find("POLVANE_RUNNER_MODULE")->as_string(), "file://" + kFixtures + "/runner/index.mjs");
    EXPECT_EQ(json::write_compact(*result.find("argv")), R"(["--stdio"])");
    EXPECT_EQ(result.find("cwd")->as_string(), kFixtures);
}

// Calls sidecar_environment directly, so no child is started and the named files need not exist.
// The second argument stands for the inherited environment.
TEST(SidecarProcessTest, CandidateProfileRewritesTheOverrides) {
    SidecarLaunch launch{"node", "s.js", "/opt/runner.mjs", "/tmp", {{"HOME", "/override"}}, {}};
    // The hook receives the launch's overrides, here only HOME, and its answer takes their place:
    // "/override" no longer appears in the result.
    launch.candidate_environment = [](const platform::VariableList& overrides) -> Result<platform::VariableList> {
        EXPECT_EQ(overrides.size(), 1u);
        return platform::VariableList{{"HOME", "/candidate"}, {"home", "/dropped"}, {"CODEX_HOME", "/dropped"}};
    };
    auto environment = sidecar_environment(launch, {{"TMPDIR", "/t"}, {"Home", "/not-listed"}, {"OTHER", "x"}});
    ASSERT_TRUE(environment);
    // The comparison includes the order, with the module address last. After the hook, "home" and
    // CODEX_HOME are dropped, and the inherited "Home" is not taken for HOME, so at this stage
    // names must match exactly.
    EXPECT_EQ(*environment, (platform::VariableList{{"HOME", "/candidate"},
                                                    {"TMPDIR", "/t"},
                                                    {"POLVANE_RUNNER_MODULE", "file:///opt/runner.mjs"}}));
    // An error from the hook must end the building of the environment and come back with its text
    // unchanged, not fall back to the plain overrides.
    launch.candidate_environment = [](const platform::VariableList&) -> Result<platform::VariableList> {
        return fail("Candidate profile is not ready");
    };
    EXPECT_EQ(sidecar_environment(launch, {}).error(), "Candidate profile is not ready");
    // Slashes stay as they are, while other bytes are escaped one by one: the space becomes %20,
    // the two UTF-8 bytes of ü become %C3%BC, and the percent sign itself becomes %25.
    EXPECT_EQ(file_address("/a b/ü%.mjs"), "file:///a%20b/%C3%BC%25.mjs");
}

TEST(SidecarProcessTest, PipelinedAnswersComeBackInAnyOrder) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    // send() blocks until its request ends, so a held request needs its own thread. The future is
    // declared after `spawned` and is therefore destroyed first; its destructor joins the thread,
    // so the sidecar outlives the call even when an assertion leaves the test early.
    auto first = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("h1", "hold"), 20s)); });
    // Waiting for h1 to be held before h2 is sent fixes the order of arrival, which two threads
    // alone would not guarantee.
    ASSERT_TRUE(holds(sidecar, 1));
    auto second = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("h2", "hold"), 20s)); });
    ASSERT_TRUE(holds(sidecar, 2));
    // The sidecar answers h2, then h1, then the release.
    EXPECT_EQ(shown(sidecar.send(closing("go", "release"), 20s)), R"(ok "released all")");
    EXPECT_EQ(second.get(), R"(ok "released")");
    EXPECT_EQ(first.get(), R"(ok "released")");
    EXPECT_EQ(shown(sidecar.send(closing("h1", "again"), 20s)).substr(0, 3), "ok ") << "an answered ID may be used again";
}

TEST(SidecarProcessTest, PendingTableHoldsSixtyFour) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    std::vector<std::future<std::string>> held;
    // The index is captured by value because the loop changes it while the threads start. The IDs
    // run from h0 to h63.
    for (int i = 0; i < 64; ++i)
        held.push_back(std::async(std::launch::async, [&sidecar, i] {
            return shown(sidecar.send(closing("h" + std::to_string(i), "hold"), 30s));
        }));
    // Without this wait a slot might still be free, and the two refusals below would depend on
    // timing.
    ASSERT_TRUE(holds(sidecar, 64));
    // The table is full and h3 is also pending; the duplicate is reported, so that check comes
    // before the one for space. The new ID h64 then meets the full table.
    EXPECT_EQ(shown(sidecar.send(closing("h3", "hold"), 1s)), "refused_no_effect Request ID is already pending");
    EXPECT_EQ(shown(sidecar.send(closing("h64", "release"), 1s)),
              "refused_no_effect sidecar/refused_before_write Sidecar pending request queue is full");
    // Stopping answers every one of them.
    ASSERT_TRUE(sidecar.stop());
    for (auto& f : held) EXPECT_EQ(f.get(), "uncertain Sidecar stopped by owner");
    // Once stopped, the two kinds of request still differ: the closing one is reported as
    // uncertain, the observing one as refused without effect.
    EXPECT_EQ(shown(sidecar.send(closing("late", "x"), 1s)), "uncertain Sidecar is not running");
    EXPECT_EQ(shown(sidecar.send(observing("late"), 1s)), "refused_no_effect Sidecar is not running");
}

TEST(SidecarProcessTest, StopAnswersThreePendingRequests) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    auto a = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("a", "hold"), 30s)); });
    auto b = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("b", "hold"), 30s)); });
    auto c = std::async(std::launch::async, [&] { return shown(sidecar.send(observing("c"), 30s)); });
    ASSERT_TRUE(holds(sidecar, 3));
    // Read before the stop, because the number is needed afterwards to probe for the child.
    const pid_t pid = sidecar.pid();
    ASSERT_TRUE(sidecar.stop());
    EXPECT_EQ(a.get(), "uncertain Sidecar stopped by owner");
    EXPECT_EQ(b.get(), "uncertain Sidecar stopped by owner");
    EXPECT_EQ(c.get(), "failed_no_effect Sidecar stopped by owner");
    EXPECT_FALSE(sidecar.poll());
    // Signal 0 delivers nothing and only tests whether the process exists. An exited child that
    // has not been waited for would still be found, so this also shows that stop() reaped it.
    EXPECT_NE(::kill(pid, 0), 0) << "the child is gone";
}

// Stopping closes the child's input first, so the child may end and its output
// close before the stop has answered the pending requests: they still carry
// the owner's reason, every time.
TEST(SidecarProcessTest, StopGivesTheOwnersReasonEveryTime) {
    auto launch = fixture_launch();
    if (!launch) return;
    // The order in which the child's end and the stop are noticed varies from run to run, so one
    // pass would prove little. Each round spawns its own child.
    for (int round = 0; round < 25; ++round) {
        auto spawned = SidecarProcess::spawn("app-1", *launch);
        ASSERT_TRUE(spawned) << spawned.error();
        SidecarProcess& sidecar = **spawned;
        std::vector<std::future<std::string>> held;
        for (int i = 0; i < 4; ++i)
            held.push_back(std::async(std::launch::async, [&sidecar, i] {
                const std::string id = "h" + std::to_string(i);
                // Odd indexes observe and even ones close, so both outcomes are checked in every
                // round: h0 and h2 end uncertain, h1 and h3 without effect.
                return shown(sidecar.send(i % 2 ? observing(id) : closing(id, "hold"), 30s));
            }));
        ASSERT_TRUE(holds(sidecar, 4)) << "round " << round;
        ASSERT_TRUE(sidecar.stop());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(held[i].get(), std::string(i % 2 ? "failed_no_effect" : "uncertain") + " Sidecar stopped by owner")
                << "round " << round << ", request " << i;
    }
}

TEST(SidecarProcessTest, ResponseLineBound) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    // The size names the whole line, with one byte for its end. The empty envelope below is 75
    // bytes, which leaves 262144 - 1 - 75 = 262068 bytes of result; with the five characters of
    // `ok ""` the shown text has 262073.
    const std::string fits = shown(sidecar.send(closing("big", "size:262144"), 20s));
    EXPECT_EQ(fits.size(), std::string("ok \"\"").size() + 262144 - 1 -
                               std::string(R"({"version":1,"requestId":"big","ok":true,"outcome":"completed","result":""})").size());
    EXPECT_EQ(shown(sidecar.send(closing("cr", "crlf"), 20s)), R"(ok "crlf")");
    // This is the first request that the fixture holds, since "big" and "cr" have been answered,
    // so waiting for one note is enough.
    auto waiting = std::async(std::launch::async, [&] { return shown(sidecar.send(observing("w"), 20s)); });
    ASSERT_TRUE(holds(sidecar, 1));
    // One byte more than the line that fitted. The failure reaches the unrelated waiting request
    // too, and the sidecar takes no further work.
    EXPECT_EQ(shown(sidecar.send(closing("bigger", "size:262145"), 20s)),
              "uncertain Sidecar response exceeded the 262144 byte line bound");
    EXPECT_EQ(waiting.get(), "failed_no_effect Sidecar response exceeded the 262144 byte line bound");
    EXPECT_EQ(shown(sidecar.send(closing("after", "x"), 1s)), "uncertain Sidecar is not running");
}

TEST(SidecarProcessTest, InvalidLineFailsEveryPendingRequest) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    auto waiting = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("w", "hold"), 20s)); });
    ASSERT_TRUE(holds(sidecar, 1));
    // A line that is not JSON names no request, so it cannot be charged to one of them: the sender
    // and the request already waiting fail with the same text.
    EXPECT_EQ(shown(sidecar.send(closing("g", "garbage"), 20s)),
              "uncertain Sidecar emitted invalid JSON");
    EXPECT_EQ(waiting.get(), "uncertain Sidecar emitted invalid JSON");
    EXPECT_EQ(shown(sidecar.send(observing("o"), 1s)), "refused_no_effect Sidecar is not running");
}

TEST(SidecarProcessTest, TimeOuts) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    // The fixture holds the observe request, so only the 50 ms limit can end it. A read that timed
    // out has changed nothing, whereas the closing request below may have taken effect and is
    // reported as unknown.
    EXPECT_EQ(shown(sidecar.send(observing("ro"), 50ms)),
              "failed_no_effect Timed out waiting for a read-only sidecar response");
    EXPECT_EQ(shown(sidecar.send(closing("mut", "hold"), 50ms)),
              "uncertain sidecar/outcome_unknown Timed out after request write; reconcile with the same request ID "
              "before retrying");
    // Their late answers are dropped; the sidecar goes on serving.
    EXPECT_EQ(shown(sidecar.send(closing("go", "release"), 20s)), R"(ok "released all")");
    // A time-out ends only the request it belongs to; poll() still reports a running child.
    EXPECT_TRUE(sidecar.poll());
}

TEST(SidecarProcessTest, StderrTailKeepsTheEnd) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    // 10,000 two-byte characters: 20,000 bytes.
    EXPECT_EQ(shown(sidecar.send(closing("e", "stderr:10000"), 20s)), R"(ok "written")");
    // The error stream may lag behind the answer, hence the wait. The size may settle at 16383,
    // because a cut at 16384 bytes can fall inside a two-byte character, whose remaining byte is
    // then dropped.
    ASSERT_TRUE(test::wait_until([&] { return sidecar.stderr_tail().size() >= 16383; }));
    const std::string tail = sidecar.stderr_tail();
    EXPECT_LE(tail.size(), 16384u);
    // These are the two UTF-8 bytes of é. A tail cut in mid-character would begin with the second
    // one, A9.
    EXPECT_EQ(tail.substr(0, 2), "\xC3\xA9") << "the tail starts on a character";
}

TEST(SidecarProcessTest, ChildKilledBySignal) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    auto waiting = std::async(std::launch::async, [&] { return shown(sidecar.send(observing("w"), 30s)); });
    ASSERT_TRUE(holds(sidecar, 1));
    auto dying = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("d", "die"), 30s)); });
    // Its grandchild keeps standard output open: only the exit status tells.
    pid_t grandchild = 0;
    ASSERT_TRUE(test::wait_until([&] {
        const std::string tail = sidecar.stderr_tail();
        const auto at = tail.find("grandchild ");
        // Without the line end the number may have arrived only in part, and a shortened number
        // would name some other process.
        if (at == std::string::npos || tail.find('\n', at) == std::string::npos) return false;
        // Eleven is the length of "grandchild " with its space, so "grandchild 4321" gives 4321.
        grandchild = static_cast<pid_t>(std::stol(tail.substr(at + 11)));
        return true;
    }));
    // The open output gives no end of file, so the loop goes on calling poll() until it sees the
    // exit status.
    ASSERT_TRUE(test::wait_until([&] { return !sidecar.poll(); }));
    EXPECT_EQ(waiting.get(), "failed_no_effect Sidecar exited with signal: 9");
    EXPECT_EQ(dying.get(), "uncertain Sidecar exited with signal: 9");
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild still runs";
    // Stopping must succeed although the child has already died, as its process group still has
    // the grandchild in it. That process vanishes some time after the signal, hence the wait
    // below.
    ASSERT_TRUE(sidecar.stop());
    EXPECT_TRUE(test::wait_until([&] { return ::kill(grandchild, 0) != 0; })) << "stopping ends the whole group";
}

TEST(SidecarTableTest, StartSubmitStopAndCollect) {
    auto launch = fixture_launch();
    if (!launch) return;
    SidecarTable table;
    // With no entry for the connection, a closing request is uncertain and an observing one has no
    // effect, just as when a running sidecar is lost.
    EXPECT_EQ(shown(table.submit_sidecar_request("app-1", closing("r", "x"), 1s)),
              "uncertain Application sidecar process is not available");
    EXPECT_EQ(shown(table.submit_sidecar_request("app-1", observing("r"), 1s)),
              "failed_no_effect Application sidecar process is not available");
    SidecarLaunch bad = *launch;
    bad.working_directory = kFixtures + "/sidecar.js";
    // The failed start must leave nothing behind: the next start under the same connection ID
    // succeeds.
    EXPECT_EQ(table.start_sidecar("app-1", bad).error(), "Sidecar working directory does not exist");
    ASSERT_TRUE(table.start_sidecar("app-1", *launch));
    EXPECT_EQ(table.start_sidecar("app-1", *launch).error(), "Connection already owns a running sidecar");
    ASSERT_TRUE(table.start_sidecar("app-2", *launch));
    EXPECT_EQ(shown(table.submit_sidecar_request("app-2", closing("r", "x"), 20s)).substr(0, 3), "ok ");
    // The invalid line stops the sidecar of app-1 alone, so the collection below returns one entry
    // and not app-2.
    EXPECT_EQ(shown(table.submit_sidecar_request("app-1", closing("r", "garbage"), 20s)),
              "uncertain Sidecar emitted invalid JSON");
    const auto stopped = table.collect_stopped_sidecars();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].first, "app-1");
    ASSERT_TRUE(table.start_sidecar("app-1", *launch)) << "a stopped sidecar is replaced";
    // The replacement is running, so the stopped predecessor must not be reported again under the
    // same ID.
    EXPECT_TRUE(table.collect_stopped_sidecars().empty());
    EXPECT_TRUE(table.stop_sidecar("app-1"));
    EXPECT_TRUE(table.stop_sidecar("app-1")) << "no sidecar is no error";
}

// Reaping takes out only what had stopped when it looked.
TEST(SidecarTableTest, RemovingStoppedSidecarsLeavesRunningOnes) {
    auto launch = fixture_launch();
    if (!launch) return;
    SidecarTable table;
    ASSERT_TRUE(table.start_sidecar("app-1", *launch));
    ASSERT_TRUE(table.start_sidecar("app-2", *launch));
    EXPECT_TRUE(table.remove_stopped_sidecars().empty());
    EXPECT_EQ(shown(table.submit_sidecar_request("app-1", closing("r", "garbage"), 20s)),
              "uncertain Sidecar emitted invalid JSON");
    const auto removed = table.remove_stopped_sidecars();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first, "app-1");
    EXPECT_TRUE(table.collect_stopped_sidecars().empty()) << "it is gone from the table";
    // The text is that of a connection without an entry; a stopped sidecar that was still in the
    // table would answer "Sidecar is not running".
    EXPECT_EQ(shown(table.submit_sidecar_request("app-1", closing("r", "x"), 1s)),
              "uncertain Application sidecar process is not available");
    EXPECT_EQ(shown(table.submit_sidecar_request("app-2", closing("r", "x"), 20s)).substr(0, 3), "ok ");
    ASSERT_TRUE(table.start_sidecar("app-1", *launch)) << "nothing is left to refuse a new start";
    EXPECT_TRUE(table.remove_stopped_sidecars().empty());
    EXPECT_TRUE(table.stop_sidecar("app-1"));
    EXPECT_TRUE(table.stop_sidecar("app-2"));
}

TEST(SidecarProcessTest, PairingTokenTravelsOnlyOnStdin) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    // At more than 70,000 bytes the token pushes the request over the 65536 byte line bound, so it
    // is refused before anything is written. The exact message expected below also shows that the
    // refusal does not quote the token.
    const std::string token = "tok-" + std::string(70000, 's');
    const SidecarReply refused = sidecar.send(
        request("p", {cmd::Connect{"runner", ConnectMode::Pair, std::nullopt, std::nullopt, Pairing{"e", token}}}), 1s);
    EXPECT_EQ(shown(refused), "refused_no_effect Sidecar request exceeds the 65536 byte line bound");
    EXPECT_EQ(sidecar.stderr_tail().find("tok-"), std::string::npos);
}

// A child reaped behind the sidecar's back has no status to read: the work
// in flight fails with that, and its number is never signalled afterwards.
TEST(SidecarProcessTest, UnreadableChildStatus) {
    auto launch = fixture_launch();
    if (!launch) return;
    auto spawned = SidecarProcess::spawn("app-1", *launch);
    ASSERT_TRUE(spawned) << spawned.error();
    SidecarProcess& sidecar = **spawned;
    auto waiting = std::async(std::launch::async, [&] { return shown(sidecar.send(observing("w"), 30s)); });
    ASSERT_TRUE(holds(sidecar, 1));
    auto dying = std::async(std::launch::async, [&] { return shown(sidecar.send(closing("d", "die"), 30s)); });
    // The note shows that the child has begun to carry out "die", so the blocking wait below will
    // come to an end.
    ASSERT_TRUE(test::wait_until([&] { return sidecar.stderr_tail().find("grandchild ") != std::string::npos; }));
    const pid_t pid = sidecar.pid();
    int status = 0;
    // The test has to collect the status first, so it does not call poll() before this. The system
    // hands out an exit status once; the sidecar's own wait afterwards fails with ECHILD.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(sidecar.poll());
    const std::string text = "Sidecar status failed: " + platform::os_error_text(ECHILD);
    EXPECT_EQ(waiting.get(), "failed_no_effect " + text);
    EXPECT_EQ(dying.get(), "uncertain " + text);
    EXPECT_FALSE(sidecar.poll()) << "it stays stopped";
    // The system may give a reaped number to another process. Holding -1 in its place keeps later
    // calls from using the old one.
    EXPECT_EQ(sidecar.pid(), -1);
    EXPECT_EQ(sidecar.stop().error(), platform::os_error_text(ECHILD)) << "stopping reports the status it cannot read";
}

}  // namespace
}  // namespace vantoril::applications
