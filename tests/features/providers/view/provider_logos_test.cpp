// The provider logo folders the program searches.
#include "features/providers/view/provider_logos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

TEST(ProviderLogoFoldersTest, LocalDataFolderThenTheSourceTree) {
    auto keep = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto saved_data = keep("XDG_DATA_HOME"), saved_home = keep("HOME");
    setenv("XDG_DATA_HOME", "/tmp/brand-test-data", 1);
    setenv("HOME", "/tmp/brand-test-home", 1);
    auto folders = provider_logo_search_folders();
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    };
    restore("XDG_DATA_HOME", saved_data);
    restore("HOME", saved_home);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], fs::path("/tmp/brand-test-data/Brinmarsh/AgentQuarryden/data/provider-logos"));
    EXPECT_EQ(fs::weakly_canonical(folders[1]),
              fs::weakly_canonical(fs::path(VANTORIL_SOURCE_DIR) / "assets" / "provider-logos"));
}

}  // namespace
}  // namespace vantoril::app
