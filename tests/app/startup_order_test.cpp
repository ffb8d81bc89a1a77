// The application object's start-up order: the manager state is opened and
// the journal plans no task took are listed before the account service
// starts, the first thing to run worker threads; the provider discovery
// worker starts next; then every workspace's tab files are read, all before
// the first frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/app_state.h"
#include "app_fakes.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::app {
namespace {

// Forwards the open to the fake and adds an entry to a journal that the test owns. The journal
// doubles hold the same vector by reference, so the order of its entries is the order in which the
// application called the different services.
class JournalManager final : public fakes::FakeManager {
public:
    JournalManager(fakes::FakeWorld& w, std::vector<std::string>& journal) : FakeManager(w), journal_(journal) {}
    void open(bool saving_allowed) override {
        // The entry follows the fake's own open, so it marks an open that has returned, not one
        // that has merely begun.
        FakeManager::open(saving_allowed);
        journal_.push_back("manager opened");
    }
    // Records the call alone: the workspace list is ignored and the fake's version is not run.
    void index_workspace_plans(const std::vector<WorkspaceSummary>&) override { journal_.push_back("plans scanned"); }

private:
    std::vector<std::string>& journal_;
};

// Implements the service interface directly, with no fake beneath it. It stays signed out, and
// start leaves nothing behind but its journal entry.
class JournalAccount final : public AccountService {
public:
    explicit JournalAccount(std::vector<std::string>& journal) : journal_(journal) {}
    void start(const platform::EnvLookup&, bool, const std::optional<std::string>&,
               const std::optional<std::filesystem::path>&, const std::string&) override {
        journal_.push_back("account started");
    }
    void sign_in_step(ui::RepaintScheduler&) override {}
    bool signed_in() const override { return false; }
    void sign_in() override {}
    void draw_account_page(ui::Frame&, ui::Rect, const AccountPageSettings&) override {}

private:
    std::vector<std::string>& journal_;
};

class JournalDesks final : public fakes::FakeDesks {
public:
    JournalDesks(fakes::FakeWorld& w, std::vector<std::string>& journal) : FakeDesks(w), journal_(journal) {}
    // Replaces the fake's version without calling it, so the entry stands for the request to start
    // the worker.
    void start_provider_discovery_worker() override { journal_.push_back("provider discovery started"); }

private:
    std::vector<std::string>& journal_;
};

TEST(StartupOrder, TheOrphanPlanScanRunsAfterTheManagerOpensAndBeforeTheAccountServiceStarts) {
    // The order must hold whether or not the settings load, so both cases expect the same four
    // entries.
    for (const bool settings_fail : {false, true}) {
        SCOPED_TRACE(settings_fail ? "settings unread" : "settings loaded");
        fakes::FakeWorld world;
        world.settings_fail = settings_fail;
        // Declared before the services and the application so that it is destroyed after them; the
        // doubles keep references into it.
        std::vector<std::string> journal;
        Services services = fakes::fake_services(world);
        // The doubles must be in place before the services are moved into the application, whose
        // constructor makes the calls under test.
        services.manager = std::make_unique<JournalManager>(world, journal);
        services.account = std::make_unique<JournalAccount>(journal);
        services.desks = std::make_unique<JournalDesks>(world, journal);
        std::ostringstream out, err;
        AppState app({"vantoril"}, [](const char*) { return std::optional<std::string>(); }, std::move(services),
                     nullptr, nullptr, out, err);
        // Comparing the whole vector also catches a missing, repeated or extra entry, not just a
        // swapped pair.
        EXPECT_EQ(journal, (std::vector<std::string>{"manager opened", "plans scanned", "account started",
                                             "provider discovery started"}));
    }
}

// Each save of the settings fails with its own number.
class FailingSaves final : public fakes::FakeSettings {
public:
    FailingSaves(fakes::FakeWorld& w, std::vector<std::string>& journal) : FakeSettings(w), journal_(journal) {}
    Result<void> save() override {
        journal_.push_back("settings saved");
        // The count rises before the text is built, so the first failure reads "save 1 failed" and
        // the second "save 2 failed".
        return fail("save " + std::to_string(++saves_) + " failed");
    }

private:
    std::vector<std::string>& journal_;
    int saves_ = 0;
};

TEST(StartupOrder, TabFilesAreReadInTheConstructorAndTheLastFailureStays) {
    namespace fs = std::filesystem;
    test::TempDir first, second;
    fakes::FakeWorld world;
    for (const auto* dir : {&first, &second}) {
        const fs::path tab = fs::path(dir->path()) / ".polvane/tabs/notes";
        fs::create_directories(tab);
        test::write_file(tab / "tab.json", R"({"name":"notes","url":"https://notes.test/"})");
        storage::Workspace workspace;
        // The size is taken before the push, which gives the two workspaces the distinct ids 10
        // and 11.
        workspace.id = storage::WorkspaceId{static_cast<std::uint64_t>(10 + world.settings.workspaces.size())};
        workspace.directory = dir->path();
        world.settings.workspaces.push_back(workspace);
    }
    std::vector<std::string> journal;
    Services services = fakes::fake_services(world);
    // The manager and account stay plain fakes here, so the journal holds no entries from them.
    services.settings = std::make_unique<FailingSaves>(world, journal);
    services.desks = std::make_unique<JournalDesks>(world, journal);
    std::ostringstream out, err;
    AppState app({"vantoril"}, [](const char*) { return std::optional<std::string>(); }, std::move(services), nullptr,
                 nullptr, out, err);
    // No frame has run: the constructor read both workspaces, in stored order.
    EXPECT_EQ(journal, (std::vector<std::string>{"provider discovery started", "settings saved", "settings saved"}));
    // The number 2 shows that the first failure did not stop the second workspace from being read,
    // and that the later message replaced the earlier one.
    EXPECT_EQ(app.status_message, "Tab files could not be read: save 2 failed");
    ASSERT_EQ(world.settings.workspaces.size(), 2u);
    for (const storage::Workspace& w : world.settings.workspaces) {
        // A failed save does not take back the tab that was read: each workspace still holds its
        // one entry in memory. The assertion also guards the index below.
        ASSERT_EQ(w.plugins.size(), 1u);
        EXPECT_EQ(w.plugins[0].manifest, "notes");
    }
}

}  // namespace
}  // namespace vantoril::app
