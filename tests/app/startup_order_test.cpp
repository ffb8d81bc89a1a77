// The application object's start-up order: the manager state is opened and
// the journal plans no task took are listed before the account service
// starts, the first thing to run worker threads; the provider discovery
// worker starts next, before the first frame.
#include <gtest/gtest.h>

#include <sstream>

#include "app/app_state.h"
#include "app_fakes.h"

namespace vantoril::app {
namespace {

class JournalManager final : public fakes::FakeManager {
public:
    JournalManager(fakes::FakeWorld& w, std::vector<std::string>& journal) : FakeManager(w), journal_(journal) {}
    void open(bool saving_allowed) override {
        FakeManager::open(saving_allowed);
        journal_.push_back("manager opened");
    }
    void index_workspace_plans(const std::vector<WorkspaceSummary>&) override { journal_.push_back("plans scanned"); }

private:
    std::vector<std::string>& journal_;
};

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
    void start_provider_discovery_worker() override { journal_.push_back("provider discovery started"); }

private:
    std::vector<std::string>& journal_;
};

TEST(StartupOrder, TheOrphanPlanScanRunsAfterTheManagerOpensAndBeforeTheAccountServiceStarts) {
    for (const bool settings_fail : {false, true}) {
        SCOPED_TRACE(settings_fail ? "settings unread" : "settings loaded");
        fakes::FakeWorld world;
        world.settings_fail = settings_fail;
        std::vector<std::string> journal;
        Services services = fakes::fake_services(world);
        services.manager = std::make_unique<JournalManager>(world, journal);
        services.account = std::make_unique<JournalAccount>(journal);
        services.desks = std::make_unique<JournalDesks>(world, journal);
        std::ostringstream out, err;
        AppState app({"vantoril"}, [](const char*) { return std::optional<std::string>(); }, std::move(services),
                     nullptr, nullptr, out, err);
        EXPECT_EQ(journal, (std::vector<std::string>{"manager opened", "plans scanned", "account started",
                                             "provider discovery started"}));
    }
}

}  // namespace
}  // namespace vantoril::app
