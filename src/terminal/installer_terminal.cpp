#include "terminal/installer_terminal.h"

#include <chrono>
#include <optional>

#include "terminal/terminal.h"

namespace vantoril::terminal {
namespace {

class InstallerTerminal final : public providers::InstallerProcess {
public:
    explicit InstallerTerminal(TerminalHandle terminal) : terminal_(std::move(terminal)) {}

    std::string screen() override { return snapshot_terminal_screen(*terminal_); }

    std::optional<providers::InstallerEnd> poll() override {
        poll_terminal_process_state(*terminal_);
        if (!terminal_->exit_text) return std::nullopt;
        // Its last lines are on the screen once the reader saw the output end;
        // a process left behind holding the terminal is waited for briefly.
        const auto now = std::chrono::steady_clock::now();
        if (!exited_at_) exited_at_ = now;
        if (!terminal_->output_ended->load() && now - *exited_at_ < std::chrono::seconds(2)) return std::nullopt;
        return providers::InstallerEnd{terminal_->exit_outcome == 1, *terminal_->exit_text};
    }

    Result<void> kill() override { return kill_terminal_process_tree(*terminal_); }

    // A terminal's stop ends the whole tree at once; the child's own hang-up
    // comes only when that left it running.
    Result<void> stop() override { return kill_terminal_process_tree(*terminal_); }

private:
    TerminalHandle terminal_;
    std::optional<std::chrono::steady_clock::time_point> exited_at_;
};

}  // namespace

Result<std::unique_ptr<providers::InstallerProcess>> start_installer_terminal(const providers::InstallPlan& plan) {
    TerminalHandle terminal = VANTORIL_TRY(spawn_provider_terminal_process(
        plan.command.executable, plan.command.args, plan.working_folder.string(), {}));
    return std::unique_ptr<providers::InstallerProcess>(new InstallerTerminal(std::move(terminal)));
}

}  // namespace vantoril::terminal
