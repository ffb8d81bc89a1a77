/*
 * Keeps one settings record in memory, fills it from storage and writes it back on request. The
 * reference from settings() leads to that same record, so changes made through it are what the
 * next save() writes. Loading comes first: its outcome decides whether saving is open.
 */
#include "core/settings_service.h"

#include "storage/settings_first_run.h"
#include "storage/settings_store.h"

namespace vantoril::app {
namespace {

class FileSettingsStore final : public SettingsStore {
public:
    Result<SettingsLoad> load() override {
        auto loaded = storage::load_workspace_settings();
        if (!loaded) {
            // A failed load leaves settings_ as it was, and closes saving again even if an earlier
            // load had succeeded.
            save_refusal_ = loaded.error();
            return loaded.failure();
        }
        settings_ = std::move(loaded->settings);
        save_refusal_.reset();
        return SettingsLoad{loaded->migrated};
    }

    // Leaves save_refusal_ alone, so after a failed load these settings can be read and changed,
    // but save() goes on returning the load's error.
    void use_first_run_settings() override { settings_ = storage::first_run_settings(); }

    Result<void> save() override {
        if (save_refusal_) return fail(*save_refusal_);
        return storage::save_workspace_settings(settings_);
    }

    std::optional<std::filesystem::path> settings_file_path() const override {
        auto path = storage::settings_file_path();
        if (!path) return std::nullopt;
        return *path;
    }

    std::vector<WorkspaceSummary> workspaces() const override {
        std::vector<WorkspaceSummary> out;
        out.reserve(settings_.workspaces.size());
        for (const auto& w : settings_.workspaces) out.push_back({w.id.value(), w.name, w.directory});
        return out;
    }

    std::string release_notes_seen() const override { return settings_.release_notes_seen; }

    storage::Settings& settings() override { return settings_; }

private:
    storage::Settings settings_;
    // Why saving is refused: the load failure, or no load yet.
    std::optional<std::string> save_refusal_ = "The settings have not been loaded";
};

}  // namespace

std::unique_ptr<SettingsStore> make_settings_store() { return std::make_unique<FileSettingsStore>(); }

}  // namespace vantoril::app
