// Agents calling the mutating tools at once over their desks' loopback
// endpoints, while the window runs its frames (the manager's save-and-dispatch
// loop, then the tool dispatch) on the real state file. Each row of the table
// is a tool kind and what its callers send; all rows run together. Every call
// is answered once and never told that its effect may exist, every effect is
// applied once, and a call sent again with its request ID gets the same answer.
// Every mutating tool has a row: plan, task, message (manager's and a peer's),
// report, manager, collaboration, move_agent, agent, task_field and launch.
// The manager is in its turn throughout (another turn would need a provider).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/window_state.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/manager_service.h"
#include "desks/tool_dispatch.h"
#include "endpoint_desks.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_runtime.h"
#include "moving_effects.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/run_program.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace parallel_tool_calls {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SetUp writes this id into the saved manager state and the test gives it to the desk named
// "Manager"; the two must match for that desk to speak as the manager.
constexpr std::uint64_t kManager = 7;
// The rows address Workers 0 to 4 by number (the second link ends at Worker 4, the stop names it),
// so fewer than five breaks them. More than eight would give a worker handle 10, which the first
// mover already has.
constexpr int kWorkers = 5;
// settings() and SetUp both add the quay under this id; the move and keeper rows name it "Quay" in
// their calls and compare against the id afterwards.
constexpr std::uint64_t kDocks = 11, kQuay = 12;
// Agents 30.. are the workers; two movers, a keeper for the quay's manager role.
constexpr std::uint64_t kFirstWorker = 30, kFirstMover = 40, kKeeper = 50;

using Endpoint = DeskEndpoint;

// One desk in room Docks with its own endpoint and provider session.
Endpoint add_desk(DeskBoard& board, const std::string& name, std::uint64_t agent, std::uint64_t handle,
                  std::uint64_t room = kDocks) {
    // Handles are kept distinct by the callers: 1 for the manager, 2 to 6 for the workers, 10 and
    // 11 for the movers, 12 for the keeper.
    return add_endpoint_desk(board,
                             {.name = name, .agent = agent, .handle = handle, .room = room, .edits_allowed = true});
}

// What a call got back: its result, or its failure text.
struct Answer {
    // Starts as false, so an Answer nobody filled in counts as a failure.
    bool success = false;
    std::string text;
};

// Sorts a reply into success or failure. The prefixes "transport: " and "unreadable: " mark
// failures that happened before a tool's own answer could be read, so a failed expectation shows
// which layer broke.
Answer answer_of(const Result<std::string>& line) {
    if (!line) return {false, "transport: " + line.error()};
    auto reply = json::parse(*line);
    // A reply that does not parse, has no "success" or has one that is not a boolean ends in the
    // same branch below; the null pointer stands for the first two.
    const json::Value* success = reply ? reply->find("success") : nullptr;
    if (!success || !success->is_bool()) return {false, "unreadable: " + *line};
    if (success->as_bool()) {
        const json::Value* result = reply->find("result");
        // A success without a "result" gives empty text, still a success. Writing the parsed value
        // back in compact form gives the resend check one text form to compare.
        return {true, result ? json::write_compact(*result) : std::string()};
    }
    const json::Value* error = reply->find("error");
    // When "error" is missing or not a string, the whole line is kept so that nothing of the reply
    // is lost from the test's message.
    return {false, error && error->is_string() ? error->as_string() : *line};
}

// Builds the argument objects of the calls. The elements of an initializer list are const, so the
// values are copied into the object, not moved.
json::Value object(std::initializer_list<std::pair<std::string, json::Value>> entries) {
    json::Object o;
    for (const auto& [k, v] : entries) o.set(k, v);
    return json::Value(std::move(o));
}

// Holds all that is needed to send the same request a second time, together with the answer it got
// the first time.
struct Call {
    std::string id, tool;
    json::Value arguments;
    // Not owned. It points at the test's manager endpoint or into its workers vector, so both must
    // outlive the Calls and the vector must not grow once calls have begun.
    const Endpoint* endpoint = nullptr;
    Answer first;
};

// The calls of all callers, each id sent with its tool and arguments.
class Calls {
public:
    // Called from many threads at once. The request is made before the lock is taken: holding the
    // mutex across it would send the calls one after another and the test would no longer exercise
    // parallel calls.
    Answer send(const Endpoint& e, const std::string& tool, json::Value arguments, const std::string& id) {
        Answer a = answer_of(tools::send_local_tool_request(e.address, e.token, tool, arguments, id));
        std::lock_guard lock(mutex_);
        // The arguments may be moved only here, after the request has used them. Records stand in
        // the order the answers came back, so calls of different callers interleave while those of
        // one caller keep their order.
        calls_.push_back(Call{id, tool, std::move(arguments), &e, a});
        return a;
    }
    // Returns a copy made under the lock, so the caller can walk it while further calls are being
    // recorded.
    std::vector<Call> all() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Mutable because all() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Looks at the top level only. Text that is not JSON, a missing key and a value that is not a
// string all give an empty string, so a failed answer passed in here yields no revision.
std::string field(const std::string& result, std::string_view key) {
    auto parsed = json::parse(result);
    const json::Value* v = parsed ? parsed->find(key) : nullptr;
    return v && v->is_string() ? v->as_string() : std::string();
}

// The first value of `key` anywhere in a JSON text, as a string.
std::string nested_field(const std::string& text, std::string_view key) {
    // A std::function, since the lambda has to call itself by name. The search goes depth first,
    // and an empty result means "not found": a matching key with an empty string in a nested
    // object does not stop the search in its parent.
    std::function<std::string(const json::Value&)> find = [&](const json::Value& v) -> std::string {
        if (v.is_object())
            for (const auto& [k, member] : v.as_object()) {
                // A key that matches but holds an object or array is not returned; the next line
                // searches inside it instead.
                if (k == key && member.is_string()) return member.as_string();
                if (std::string found = find(member); !found.empty()) return found;
            }
        if (v.is_array())
            for (const json::Value& item : v.as_array())
                if (std::string found = find(item); !found.empty()) return found;
        return {};
    };
    auto parsed = json::parse(text);
    return parsed ? find(*parsed) : std::string();
}

// What the effect checks read. All but the plans path are references to the live objects, so a
// Facts is built only when no frame is running.
struct Facts {
    const manager::ManagerSnapshot& state;
    fs::path plans;
    const storage::Settings& settings;
    const DeskBoard& board;
};

// Deliveries first queued (not retries) whose payload holds `text`.
int count_deliveries(const Facts& f, const std::string& text) {
    // Matches by substring, so a text must not be the start of another. With kMessages at 4 the
    // indexes have one digit; from 11 messages on, "Haul order-0-1" would also count "Haul
    // order-0-10".
    return static_cast<int>(std::count_if(f.state.deliveries.begin(), f.state.deliveries.end(),
                                          [&](const manager::Delivery& d) {
                                              // A retry is a delivery of its own that names the
                                              // one it repeats; counting it would make one message
                                              // look as if it had been sent twice.
                                              return !d.retry_of && d.payload.find(text) != std::string::npos;
                                          }));
}

// A tool kind: what each of its callers sends (one thread a caller), and the
// effects the whole row must leave.
struct Row {
    std::string name;
    // The number of threads started for the row. The caller index runs from 0 to callers - 1, and
    // rows that index the workers with it depend on that range.
    int callers = kWorkers;
    // Runs on several threads at once with the same captured state, so it should share nothing
    // between callers but Calls, which locks for itself.
    std::function<void(Calls&, int caller)> run;
    // Runs once, on the test's thread, after the calls have also been sent a second time. An
    // effect applied again by a resend therefore shows up here as well.
    std::function<void(const Facts&)> effects;
};

// The lambdas keep references to manager and workers and run long after this function has
// returned, so both arguments must outlive the table. count_tasks is a local and is captured by
// copy for the same reason.
std::vector<Row> rows(const Endpoint& manager, const std::vector<Endpoint>& workers) {
    constexpr int kPlans = 15, kAppends = 6, kTasks = 10, kLaunches = 3, kMessages = 4, kMoves = 3;
    // Compares whole titles, so "Crate crate-0-1" is never counted for a longer one.
    auto count_tasks = [](const Facts& f, const std::string& title) {
        return std::count_if(f.state.tasks.begin(), f.state.tasks.end(),
                             [&](const manager::ManagedTask& t) { return t.title == title; });
    };
    return {
        {"plan write from a title",
         kWorkers,
         [&workers](Calls& calls, int w) {
             for (int i = 0; i < kPlans; ++i) {
                 // One string serves as title, request ID and part of the content: caller 2's
                 // eighth write is par-2-7, and the check then expects plans/par-2-7.md to hold
                 // "Steps of par-2-7".
                 const std::string id = "par-" + std::to_string(w) + "-" + std::to_string(i);
                 const Answer a = calls.send(
                     workers[w], "quarryden_plan",
                     object({{"operation", "write"}, {"title", id}, {"content", "Steps of " + id + "\n"}}), id);
                 EXPECT_TRUE(a.success) << id << ": " << a.text;
             }
         },
         [](const Facts& f) {
             for (int w = 0; w < kWorkers; ++w)
                 for (int i = 0; i < kPlans; ++i) {
                     const std::string id = "par-" + std::to_string(w) + "-" + std::to_string(i);
                     EXPECT_EQ(vantoril::test::read_file(f.plans / (id + ".md")), "Steps of " + id + "\n");
                 }
         }},
        {"plan append",
         kWorkers,
         [&workers](Calls& calls, int w) {
             // Each caller has a plan of its own, so the revisions in its chain change only
             // through its own appends.
             const std::string name = "chain-" + std::to_string(w);
             Answer a = calls.send(workers[w], "quarryden_plan",
                                   object({{"operation", "write"}, {"title", name}, {"content", "Chain\n"}}),
                                   name + "-create");
             // An ASSERT returns from this lambda only. The caller gives up, since the appends
             // need the revision from this answer, while the other threads go on.
             ASSERT_TRUE(a.success) << a.text;
             for (int i = 0; i < kAppends; ++i) {
                 const std::string id = name + "-append-" + std::to_string(i);
                 // The variable a is overwritten on every round: each append quotes the revision
                 // from the answer before it, so these calls cannot be sent ahead of one another.
                 a = calls.send(workers[w], "quarryden_plan",
                                object({{"operation", "append"},
                                        {"name", name},
                                        {"content", "link " + std::to_string(i) + "\n"},
                                        {"expected_revision", field(a.text, "revision")}}),
                                id);
                 ASSERT_TRUE(a.success) << id << ": " << a.text;
                 ASSERT_EQ(field(a.text, "status"), "appended") << id << ": " << a.text;
             }
         },
         [](const Facts& f) {
             for (int w = 0; w < kWorkers; ++w) {
                 // The full text is compared, so a lost, doubled or misplaced link fails: "Chain",
                 // then "link 0" to "link 5", a line each.
                 std::string expected = "Chain\n";
                 for (int i = 0; i < kAppends; ++i) expected += "link " + std::to_string(i) + "\n";
                 EXPECT_EQ(vantoril::test::read_file(f.plans / ("chain-" + std::to_string(w) + ".md")), expected);
             }
         }},
        {"plan write refused: one title for all",
         kWorkers,
         [&workers](Calls& calls, int w) {
             // The answer is not checked here because any of the callers may win. The request IDs
             // differ, so these are five rival writes and not one write resent; the test counts
             // the winners at its end.
             calls.send(workers[w], "quarryden_plan",
                        object({{"operation", "write"}, {"title", "shared"}, {"content", "By " + std::to_string(w)}}),
                        "shared-" + std::to_string(w));
         },
         [](const Facts& f) { EXPECT_TRUE(fs::exists(f.plans / "shared.md")); }},
        {"task create",
         kWorkers,
         [&manager](Calls& calls, int t) {
             // All five callers share the manager's endpoint, which makes 50 creations arriving
             // over one desk.
             for (int i = 0; i < kTasks; ++i) {
                 const std::string id = "crate-" + std::to_string(t) + "-" + std::to_string(i);
                 const Answer a =
                     calls.send(manager, "quarryden_task", vantoril::test::create_task_arguments("Crate " + id), id);
                 EXPECT_TRUE(a.success) << id << ": " << a.text;
             }
         },
         [count_tasks](const Facts& f) {
             for (int t = 0; t < kWorkers; ++t)
                 for (int i = 0; i < kTasks; ++i) {
                     const std::string title = "Crate crate-" + std::to_string(t) + "-" + std::to_string(i);
                     EXPECT_EQ(count_tasks(f, title), 1) << title;
                 }
         }},
        {"task create refused: no such room",
         2,
         [&manager](Calls& calls, int t) {
             json::Value arguments = vantoril::test::create_task_arguments("Lost " + std::to_string(t));
             // Points the task at room 99, while the rooms used here are 11 and 12. The arguments
             // must already contain a "command" object, as the pointer from find is used directly.
             arguments.as_object().find("command")->as_object().set("group_id", std::uint64_t{99});
             const Answer a = calls.send(manager, "quarryden_task", arguments, "lost-" + std::to_string(t));
             EXPECT_FALSE(a.success) << a.text;
         },
         [count_tasks](const Facts& f) {
             EXPECT_EQ(count_tasks(f, "Lost 0") + count_tasks(f, "Lost 1"), 0);
         }},
        {"message from the manager",
         2,
         [&manager](Calls& calls, int t) {
             for (int i = 0; i < kMessages; ++i) {
                 // Caller 0 writes to Worker 2 and caller 1 to Worker 3, away from Workers 0 and
                 // 1, who write to each other in the next row.
                 const std::string id = "order-" + std::to_string(t) + "-" + std::to_string(i);
                 const Answer a = calls.send(
                     manager, "quarryden_message",
                     object({{"agent", "Worker " + std::to_string(2 + t)}, {"text", "Haul " + id}}), id);
                 EXPECT_TRUE(a.success) << id << ": " << a.text;
             }
         },
         [](const Facts& f) {
             for (int t = 0; t < 2; ++t)
                 for (int i = 0; i < kMessages; ++i) {
                     const std::string text = "Haul order-" + std::to_string(t) + "-" + std::to_string(i);
                     EXPECT_EQ(count_deliveries(f, text), 1) << text;
                 }
         }},
        {"message to a linked peer",
         2,
         [&workers](Calls& calls, int w) {
             for (int i = 0; i < kMessages; ++i) {
                 // 1 - w makes Worker 0 write to Worker 1 and the reverse. The single link that
                 // settings() adds between them has to serve both directions.
                 const std::string id = "peer-" + std::to_string(w) + "-" + std::to_string(i);
                 const Answer a = calls.send(
                     workers[w], "quarryden_message",
                     object({{"agent", "Worker " + std::to_string(1 - w)}, {"text", "Lend a hand " + id}}), id);
                 EXPECT_TRUE(a.success) << id << ": " << a.text;
             }
         },
         [](const Facts& f) {
             for (int w = 0; w < 2; ++w)
                 for (int i = 0; i < kMessages; ++i) {
                     const std::string text = "Lend a hand peer-" + std::to_string(w) + "-" + std::to_string(i);
                     EXPECT_EQ(count_deliveries(f, text), 1) << text;
                 }
         }},
        {"report refused: no assignment",
         2,
         [&workers](Calls& calls, int w) {
             const Answer a = calls.send(
                 workers[2 + w], "quarryden_report",
                 object({{"operation", "update_step"}, {"step_index", std::uint64_t{0}}, {"state", "done"}}),
                 "step-" + std::to_string(w));
             EXPECT_FALSE(a.success) << a.text;
         },
         [](const Facts&) {}},
        {"room manager assigned by callers at once",
         kWorkers,
         [&manager](Calls& calls, int t) {
             // All callers quote revision 0, so they compete for the same first assignment. Who
             // wins is left open; the check below only asks for a single record of the keeper.
             calls.send(manager, "quarryden_manager",
                        object({{"operation", "assign"},
                                {"room", "Quay"},
                                {"expected_revision", std::uint64_t{0}},
                                {"agent", "Keeper"}}),
                        "keeper-" + std::to_string(t));
         },
         [](const Facts& f) {
             const auto keepers = std::count_if(f.state.managers.begin(), f.state.managers.end(),
                                                [](const manager::ManagerRecord& m) { return m.agent_id == kKeeper; });
             EXPECT_EQ(keepers, 1);
         }},
        {"collaboration link",
         2,
         [&manager](Calls& calls, int t) {
             // A link applies against the revision the caller inspected; a
             // change in between refuses it, and the caller inspects again.
             const std::string from = "Worker " + std::to_string(2 + t), to = "Worker " + std::to_string(3 + t);
             bool linked = false;
             for (int attempt = 0; attempt < 20 && !linked; ++attempt) {
                 // A new request ID for every attempt. Reusing the old one would bring back the
                 // stored refusal, and the loop could never succeed.
                 const std::string id = "link-" + std::to_string(t) + "-" + std::to_string(attempt);
                 const Answer seen = calls.send(manager, "quarryden_inspect", object({}), id + "-inspect");
                 ASSERT_TRUE(seen.success) << seen.text;
                 const Answer a = calls.send(manager, "quarryden_collaboration",
                                             object({{"operation", "add_link"},
                                                     {"from_agent", from},
                                                     {"to_agent", to},
                                                     {"kind", "collaborate"},
                                                     {"label", "Crane " + std::to_string(t)},
                                                     {"expected_revision",
                                                      nested_field(seen.text, "workspace_configuration_revision")}}),
                                             id);
                 // The loop ends at the first success, so a caller makes at most one link. Twenty
                 // attempts bound the wait when other changes keep getting in between.
                 linked = a.success;
                 if (!linked) {
                     // Only a changed workspace is a reason to try again; a refusal on other
                     // grounds fails the test at once instead of being hidden by a later attempt.
                     EXPECT_NE(a.text.find("Workspace changed"), std::string::npos) << id << ": " << a.text;
                 }
             }
             EXPECT_TRUE(linked);
         },
         [](const Facts& f) {
             for (int t = 0; t < 2; ++t) {
                 const std::string label = "Crane " + std::to_string(t);
                 // Counts by label, which tells these links from the unlabelled one that
                 // settings() puts between Workers 0 and 1.
                 const auto& links = f.settings.workspaces[0].collaboration.links;
                 EXPECT_EQ(std::count_if(links.begin(), links.end(),
                                         [&](const storage::Link& l) { return l.label == label; }),
                           1)
                     << label;
             }
         }},
        {"move agent",
         2,
         [&manager](Calls& calls, int t) {
             const std::string mover = "Mover " + std::to_string(t);
             for (int i = 0; i < kMoves; ++i) {
                 const std::string id = "move-" + std::to_string(t) + "-" + std::to_string(i);
                 // Even rounds go out to the quay and odd ones come back, so three moves run Docks
                 // to Quay, Quay to Docks, Docks to Quay. A move names the room it leaves, so each
                 // depends on the one before having been applied.
                 const bool out = i % 2 == 0;
                 const Answer a = calls.send(manager, "quarryden_move_agent",
                                             object({{"agent", mover},
                                                     {"from_room", out ? "Docks" : "Quay"},
                                                     {"room", out ? "Quay" : "Docks"},
                                                     {"reason", "Tide " + id}}),
                                             id);
                 EXPECT_TRUE(a.success) << id << ": " << a.text;
             }
         },
         [](const Facts& f) {
             // Each move applied once: an odd count leaves a mover on the quay.
             for (int t = 0; t < 2; ++t)
                 for (const AgentSession& desk : f.board.agents)
                     if (desk.facts.agent_id == kFirstMover + t) {
                         EXPECT_EQ(desk.facts.room_id, storage::GroupId{kMoves % 2 ? kQuay : kDocks}) << desk.facts.name;
                     }
         }},
        {"agent stop refused: no live conversation",
         2,
         [&manager](Calls& calls, int t) {
             // Both callers ask to stop the same worker under different request IDs, so they are
             // two requests and each must be refused.
             const Answer a =
                 calls.send(manager, "quarryden_agent",
                            object({{"operation", "stop"}, {"agent", "Worker 4"}, {"reason", "Shift over"}}),
                            "stop-" + std::to_string(t));
             EXPECT_FALSE(a.success) << a.text;
         },
         [](const Facts&) {}},
        {"task field moved to a plan",
         2,
         [&manager](Calls& calls, int t) {
             const std::string name = "field-" + std::to_string(t);
             const Answer created =
                 calls.send(manager, "quarryden_task", vantoril::test::create_task_arguments("Field " + name),
                            name + "-create");
             ASSERT_TRUE(created.success) << created.text;
             // The new task's number appears in the answer's text. "Created task " has 13
             // characters, so from "Created task 42" the substring starts at the 4, and stoull
             // stops at the first character that is not a digit.
             const std::string detail = field(created.text, "detail");
             const auto at = detail.find("Created task ");
             ASSERT_NE(at, std::string::npos) << created.text;
             const std::uint64_t task = std::stoull(detail.substr(at + 13));
             const Answer a = calls.send(manager, "quarryden_task_field",
                                         object({{"action", "move_to_plan"},
                                                 {"task_id", task},
                                                 {"expected_task_revision", std::uint64_t{1}},
                                                 {"field", "description"},
                                                 {"title", name}}),
                                         name + "-move");
             EXPECT_TRUE(a.success) << a.text;
         },
         [](const Facts& f) {
             for (int t = 0; t < 2; ++t)
                 EXPECT_EQ(vantoril::test::read_file(f.plans / ("field-" + std::to_string(t) + ".md")).find("Stack it") !=
                               std::string::npos,
                           true)
                     << t;
         }},
        {"launch",
         2,
         [&manager](Calls& calls, int t) {
             for (int i = 0; i < kLaunches; ++i) {
                 const std::string id = "deckhand-" + std::to_string(t) + "-" + std::to_string(i);
                 const Answer a = calls.send(
                     manager, "quarryden_launch",
                     object({{"provider", "codex"}, {"name", "Deckhand " + id}, {"group", "Docks"}, {"task", "Coil"}}),
                     id);
                 // Success means that the launch was taken on, not that a worker runs: the window
                 // loop reports every start as failed, and the intent must still be found in the
                 // state.
                 EXPECT_TRUE(a.success) << id << ": " << a.text;
             }
         },
         [](const Facts& f) {
             // Reading a name that was never launched inserts a 0, so a missing launch fails the
             // comparison with 1 just as a doubled one does.
             std::map<std::string, int> launched;
             for (const manager::LaunchIntent& l : f.state.launches)
                 if (const auto* w = std::get_if<manager::LaunchWorkerEffect>(&l.effect.value)) ++launched[w->display_name];
             for (int t = 0; t < 2; ++t)
                 for (int i = 0; i < kLaunches; ++i) {
                     const std::string name = "Deckhand deckhand-" + std::to_string(t) + "-" + std::to_string(i);
                     EXPECT_EQ(launched[name], 1) << name;
                 }
         }},
    };
}

class ParallelToolCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The config and data folders are moved into the temporary directory before the state path
        // is asked for, so that the test works on its own state file.
        env_.set("XDG_CONFIG_HOME", dir_.path() + "/config");
        env_.set("XDG_DATA_HOME", dir_.path() + "/data");
        project_ = fs::path(dir_.path()) / "harbour";
        fs::create_directories(project_);
        auto path = manager::manager_state_path();
        ASSERT_TRUE(path) << path.error();
        manager::ManagerSnapshot state = vantoril::test::harbour_manager_state(kManager);
        // The quay has to be in the saved manager state as well as in the settings, under the same
        // id.
        state.groups.push_back(manager::GroupRecord{kQuay, 10, "Quay"});
        // The file must exist before the test opens the manager service, which starts from it.
        vantoril::test::write_file_with_folders(*path, manager::write_manager_snapshot(state));
    }

    // Harbour with a second room, and workers 0 and 1 linked as peers.
    storage::Settings settings() const {
        storage::Settings s = vantoril::test::harbour_settings(project_, 8);
        // Names, ids and seats of rooms are separate lists, so the quay gets one entry in each to
        // keep them in step.
        s.workspaces[0].groups.push_back("Quay");
        s.workspaces[0].group_ids.push_back(storage::GroupId{kQuay});
        s.workspaces[0].seats.push_back(8);
        s.workspaces[0].collaboration.links.push_back(storage::Link{storage::AgentId{kFirstWorker}, storage::AgentId{kFirstWorker + 1}});
        return s;
    }

    // Members are destroyed in reverse order, so the environment object goes before the directory
    // its variables point into.
    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    fs::path project_;
};

TEST_F(ParallelToolCalls, EveryCallIsAnsweredOnceAndEveryEffectAppliedOnce) {
    storage::Settings settings = this->settings();
    DeskBoard board;
    // This desk must be added first, because the manager is marked busy below as board.agents[0].
    const Endpoint manager_endpoint = add_desk(board, "Manager", kManager, 1);
    // The manager calls from its turn: no other turn of it starts (that would need a provider).
    board.agents[0].facts.busy = true;
    // Filled completely before the table is built: the rows refer to this vector and the recorded
    // calls point at its elements, which a later push_back could move.
    std::vector<Endpoint> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.push_back(add_desk(board, "Worker " + std::to_string(w), kFirstWorker + w, 2 + w));
    for (int m = 0; m < 2; ++m) add_desk(board, "Mover " + std::to_string(m), kFirstMover + m, 10 + m);
    add_desk(board, "Keeper", kKeeper, 12, kQuay);

    auto manager = app::make_manager_service(&board);
    manager->open(true);
    // Stops here when the state file could not be opened, since everything after it reads the live
    // runtime.
    ASSERT_TRUE(manager->live_runtime() && manager->live_runtime()->storage_error.empty());
    WindowState window;
    std::string status;
    // Settings saves are taken as written; the collaboration and move rows check the settings in memory.
    WorkspaceEditor editor{settings, window, status, manager->snapshot(), {}, true, false,
                           [](const storage::Settings&) -> Result<void> { return {}; }, nullptr};
    vantoril::test::MovingEffects effects(board);
    ui::RepaintScheduler repaint;
    ToolDispatchState dispatch;
    // One turn of the window. It runs only on the test's thread, and the board, settings and
    // manager state are touched only from there while the callers reach them through the
    // endpoints.
    auto frame = [&] {
        manager->frame_step(settings, repaint);
        // No desk starts a launched worker here.
        while (auto launch = manager->take_worker_launch())
            manager->record_worker_launch(launch->launch_id, fail("Not started here"));
        // Built anew in every frame, so the runtime pointer is the current one; what must last
        // from frame to frame lives in dispatch.
        ToolDispatchContext context{board, manager->live_runtime(), settings, status, repaint, {}, {}};
        // Reports every provider as present, so the launch row does not depend on what is
        // installed on the machine.
        context.provider_located = [](std::string_view) { return true; };
        context.editor = &editor;
        context.effects = &effects;
        context.manager_accepts_writes = true;
        dispatch_agent_app_tool_calls(dispatch, context);
        std::this_thread::sleep_for(1ms);  // the window's frame pace
    };
    // The window runs until every caller is done.
    auto run_window_while = [&](const std::function<void()>& callers) {
        // The callers block until a frame has answered them, so they need a thread of their own
        // while this one keeps running frames. Joining them here directly would leave both sides
        // waiting.
        std::atomic<bool> done = false;
        std::thread sending([&] {
            callers();
            done = true;
        });
        while (!done) frame();
        // done is set as the last step of the thread, so this join returns almost at once; a
        // std::thread destroyed without it would end the program.
        sending.join();
    };

    Calls calls;
    const std::vector<Row> table = rows(manager_endpoint, workers);
    run_window_while([&] {
        std::vector<std::thread> callers;
        // All 14 rows start together, 43 threads in all. The row is captured by reference, as the
        // table stays put, but c by value, because the loop changes it.
        for (const Row& row : table)
            for (int c = 0; c < row.callers; ++c) callers.emplace_back([&row, &calls, c] { row.run(calls, c); });
        for (std::thread& t : callers) t.join();
    });

    // Each call sent again with its request ID: the same answer, from its receipt.
    const std::vector<Call> first = calls.all();
    // A separate record, so that the resends are not added to the calls being compared.
    Calls again;
    run_window_while([&] {
        for (const Call& call : first) {
            // An inspection reads the state as it is now: it has no receipt.
            if (call.tool == "quarryden_inspect") continue;
            EXPECT_EQ(call.first.text.find("may exist"), std::string::npos) << call.id << ": " << call.first.text;
            EXPECT_EQ(call.first.text.find("receipt is unavailable"), std::string::npos) << call.id;
            // By now the state has moved on: move-0-0 asks to leave Docks though its mover stands
            // on the quay, and the old appends quote outdated revisions. Carried out afresh they
            // would be answered differently, so an equal answer shows that the first one was kept.
            const Answer a = again.send(*call.endpoint, call.tool, call.arguments, call.id);
            EXPECT_EQ(a.success, call.first.success) << call.id << ": " << a.text;
            // Refusals are held to the same rule: their error text must come back word for word.
            EXPECT_EQ(a.text, call.first.text) << call.id;
        }
    });
    int shared_created = 0;
    for (const Call& call : first)
        if (call.id.starts_with("shared-")) shared_created += call.first.success;
    EXPECT_EQ(shared_created, 1) << "one write of the shared title creates it, the others are refused";

    // Taken after the last frame, so the effects of both passes are in it and nothing changes it
    // during the checks.
    const manager::ManagerSnapshot& state = manager->live_runtime()->state;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        row.effects(Facts{state, project_ / "plans", settings, board});
    }
}

}  // namespace parallel_tool_calls
}  // namespace vantoril::window
