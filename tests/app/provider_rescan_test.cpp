// A provider CLI installed while the program runs is seen by the desks once
// the maintenance reports the install, without a restart.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/composition.h"
#include "features/providers/view/provider_service.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

TEST(ProviderRescan, AnInstalledCliReachesTheDesksThroughTheMaintenanceHook) {
    test::TempDir temp;
    const fs::path bin = fs::path(temp.path()) / "bin";
    fs::create_directories(bin);
    test::ScopedEnv env;
    env.set("HOME", temp.path());
    env.set("XDG_DATA_HOME", temp.path() + "/data");
    env.set("XDG_CONFIG_HOME", temp.path() + "/config");
    env.set("PATH", bin.string());

    Services s = compose_services();
    auto located = [&](ProviderCli cli) { return s.desks->located_providers()[static_cast<std::size_t>(cli)].executable; };
    ASSERT_EQ(located(ProviderCli::KiroCli), std::nullopt);

    const fs::path kiro = bin / std::string(providers::executable_base_name(ProviderCli::KiroCli));
    test::write_file(kiro, "#!/bin/sh\n");
    fs::permissions(kiro, fs::perms::owner_all);
    EXPECT_EQ(located(ProviderCli::KiroCli), std::nullopt) << "looked up once, until told";

    auto& providers = dynamic_cast<ProviderService&>(*s.providers);
    ASSERT_TRUE(providers.maintenance().on_installed);
    providers.maintenance().on_installed(ProviderCli::KiroCli);
    EXPECT_EQ(located(ProviderCli::KiroCli), kiro.string());
}

}  // namespace
}  // namespace vantoril::app
