#pragma once
// The settings store over workspaces.json in the program's configuration folder.
#include <memory>

#include "core/settings_store.h"

namespace vantoril::app {

// Refuses to save until a load succeeded, so an unreadable file is never
// replaced by the settings shown in its place.
std::unique_ptr<SettingsStore> make_settings_store();

}  // namespace vantoril::app
