#include <functional>

#include "app/services.h"
#include "app/settings_service.h"

namespace vantoril::app {
namespace {

class NoApplicationConnections final : public ApplicationConnections {
public:
    bool has_live_work() const override { return false; }
    bool has_live_session() const override { return false; }
    bool shutting_down() const override { return shutting_down_; }
    // Nothing has to be stopped; the flag lets shutting_down() answer true from now on.
    void shutdown() override { shutting_down_ = true; }

private:
    bool shutting_down_ = false;
};

class NoUpdateChecker final : public UpdateChecker {
public:
    void frame_step(ui::RepaintScheduler&) override {}
    Result<void> launch_installer_on_exit() override { return {}; }  // nothing was prepared
    void show_installer_failure(const std::string&) override {}
};

class UnavailableManager final : public ManagerRuntime {
public:
    std::string storage_notice() const override { return {}; }
    void index_workspace_plans(const std::vector<WorkspaceSummary>&) override {}
    // Fails with a message instead of returning success, so a caller does not take the fixture for
    // seeded.
    Result<void> seed_manager_fixture(std::size_t) override {
        return fail("The manager is not available in this build");
    }
    std::size_t manager_record_count() const override { return 0; }
    std::size_t managed_task_count() const override { return 0; }
};

class NoDesks final : public Desks {
public:
    bool terminal_running() const override { return false; }
    bool terminal_start_pending() const override { return false; }
    bool agent_running() const override { return false; }
    bool installer_running() const override { return false; }
};

}  // namespace

Subsystems unbuilt_subsystems() {
    Subsystems s;
    s.settings = make_settings_store();
    s.connections = std::make_unique<NoApplicationConnections>();
    s.update_checker = std::make_unique<NoUpdateChecker>();
    s.desks = std::make_unique<NoDesks>();
    // The argument is ignored, and a new manager owned by the caller is made on each call.
    s.create_manager = [](bool) -> std::unique_ptr<ManagerRuntime> { return std::make_unique<UnavailableManager>(); };
    return s;
}

}  // namespace vantoril::app
