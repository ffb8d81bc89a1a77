// A FIFO in place of a file the program reads from the user's folders: each
// reader comes back at once with what it says of an unreadable file, and the
// FIFO stays where it was (or where an unusable file is kept aside).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "account/discovery_journal.h"
#include "agents/codex/codex_saved_conversations.h"
#include "applications/registry_file.h"
#include "features/plugins/plugins_page.h"
#include "manager/manager_persistence.h"
#include "manager/runtime/manager_runtime.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"
#include "platform/environment.h"
#include "storage/settings_store.h"
#include "support/run_program.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

bool still_a_fifo(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Runs `read` beside this thread; none when it was still held after a
// minute (a loaded machine may take seconds to answer at once). A held read is let go by opening the FIFO for writing and closing
// it, so that a reader stuck in open() or read() ends and the test can too.
std::optional<std::string> read_promptly(const fs::path& fifo, const std::function<std::string()>& read) {
    auto outcome = std::async(std::launch::async, read);
    if (outcome.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return outcome.get();
    while (outcome.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    (void)outcome.get();
    return std::nullopt;
}

TEST(StateFileFifo, EachReaderRefusesAFifoAtOnceAsAnUnreadableFileAndKeepsIt) {
    const std::string not_regular = platform::os_error_text(EINVAL);
    const manager::PersistenceServices services{std::make_shared<plans::PlanNeighbourChecks>(),
                                                std::make_shared<plans::PlansIndexFileStore>()};
    struct Row {
        const char* file;
        std::function<std::string(const fs::path&)> read;
        std::string expected;
        std::string kept_as;  // the suffix of the name the FIFO is kept under, when it is moved aside
    };
    const Row rows[] = {
        {"workspaces.json",
         [](const fs::path& p) {
             auto loaded = storage::load_settings_file(p);
             return loaded ? std::string("loaded") : loaded.error();
         },
         not_regular, ""},
        {"manager-state.json",
         [&](const fs::path& p) {
             const auto runtime = manager::runtime::new_manager_runtime(p, services, true);
             return runtime->storage_error.empty() ? std::string("loaded") : runtime->storage_error;
         },
         std::string(manager::kPreservedPrefix) + not_regular, ""},
        {"application-connections-v1.json",
         [](const fs::path& p) { return applications::load_connection_registry(p).error.value_or("loaded"); },
         "Could not read application connection metadata: " + not_regular, ".unreadable"},
        {"plans-index.json",
         [](const fs::path& p) {
             auto index = plans::load_plans_index(p);
             return index ? std::string("loaded") : index.error();
         },
         not_regular, ""},
        {"discovery-journal.json",
         [](const fs::path& p) {
             auto journal = account::load_discovery_journal(p);
             const auto* result = std::get_if<account::JournalResult>(&journal);
             return result && *result == account::JournalResult::StorageFailure ? std::string("storage failure")
                                                                                 : std::string("loaded");
         },
         "storage failure", ""},
        {"rollout-2025-01-01T00-00-00-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl",
         [](const fs::path& p) {
             auto copied = agents::transfer_saved_codex_conversation(p.parent_path() / "codex-home", p,
                                                                     "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
             return copied ? std::string("copied") : copied.error();
         },
         "Cannot read saved conversation: Invalid argument", ""},
        {".mcp.json",
         [](const fs::path& p) {
             auto text = plugins::read_mcp_json(p);
             return text ? std::string("read") : text.error();
         },
         std::string(plugins::kMcpJsonUnreadablePrefix) + "not a regular file", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        test::TempDir dir;
        const fs::path path = fs::path(dir.path()) / row.file;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const std::optional<std::string> outcome = read_promptly(path, [&] { return row.read(path); });
        EXPECT_TRUE(outcome.has_value()) << "the read waited on the FIFO";
        if (outcome) {
            EXPECT_EQ(*outcome, row.expected);
        }
        fs::path kept = path;
        kept += row.kept_as;
        EXPECT_TRUE(still_a_fifo(kept)) << "the FIFO was not kept at " << kept;
    }
}

}  // namespace
}  // namespace vantoril
