// The input is the bytes of workspaces.json, read as the program reads them at
// start (form, identity migration, recent sessions). Checks: settings that
// validate, and so could be saved, write a file that reads back to the same
// settings with nothing left to migrate.
#include "fuzz_support.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/settings_validation.h"

using namespace vantoril;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = storage::parse_workspace_settings(fuzz::as_text(data, size));
    if (!loaded.ok()) return 0;
    if (!storage::validate_settings(loaded->settings).ok()) return 0;
    const std::string text = storage::write_settings_text(loaded->settings);
    auto again = storage::parse_workspace_settings(text);
    check(again.ok(), "saved settings read back");
    check(again->settings == loaded->settings, "saved settings read back the same");
    check(!again->migrated, "saved settings need no migration");
    return 0;
}
