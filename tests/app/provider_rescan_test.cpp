// A provider CLI installed while the program runs is seen by the desks once
// the maintenance reports an installer's end, without a restart.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/composition.h"
#include "features/providers/view/provider_service.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

// A home of its own whose PATH holds only an empty bin folder, and the
// services composed over it.
class ProviderRescan : public ::testing::Test {
protected:
    ProviderRescan() : bin(fs::path(temp.path()) / "bin") {
        fs::create_directories(bin);
        env.set("HOME", temp.path());
        env.set("XDG_DATA_HOME", temp.path() + "/data");
        env.set("XDG_CONFIG_HOME", temp.path() + "/config");
        env.set("PATH", bin.string());
        s = compose_services();
    }
    std::optional<std::string> located(ProviderCli cli) {
        return s.desks->located_providers()[static_cast<std::size_t>(cli)].executable;
    }
    // The first need of the CLIs starts their search on a worker: nothing is
    // located until its result is taken in.
    void take_first_search() {
        EXPECT_EQ(located(ProviderCli::Codex), std::nullopt);
        take_search();
    }
    // A search runs on a worker; waits until its result is taken in.
    void take_search() {
        auto& maintenance = dynamic_cast<ProviderService&>(*s.providers).maintenance();
        ASSERT_TRUE(maintenance.discovery_running);
        ASSERT_TRUE(test::wait_until([&] { return !maintenance.discovery_running(); }, std::chrono::seconds(20),
                                     std::chrono::milliseconds(5)));
    }

    test::TempDir temp;
    const fs::path bin;
    test::ScopedEnv env;
    Services s;
};

TEST_F(ProviderRescan, AnInstallersEndMakesTheDesksFindEveryCliAgain) {
    take_first_search();
    ASSERT_EQ(located(ProviderCli::KiroCli), std::nullopt);

    const fs::path kiro = bin / std::string(providers::executable_base_name(ProviderCli::KiroCli));
    test::write_file(kiro, "#!/bin/sh\n");
    fs::permissions(kiro, fs::perms::owner_all);
    EXPECT_EQ(located(ProviderCli::KiroCli), std::nullopt) << "looked up once, until told";

    auto& providers = dynamic_cast<ProviderService&>(*s.providers);
    ASSERT_TRUE(providers.maintenance().rediscover);
    providers.maintenance().rediscover();
    take_search();
    EXPECT_EQ(located(ProviderCli::KiroCli), kiro.string());
    // Every CLI is looked for again, not only the installed one: one gone since is no longer listed.
    fs::remove(kiro);
    const fs::path opencode = bin / std::string(providers::executable_base_name(ProviderCli::OpenCode));
    test::write_file(opencode, "#!/bin/sh\n");
    fs::permissions(opencode, fs::perms::owner_all);
    providers.maintenance().rediscover();
    take_search();
    EXPECT_EQ(located(ProviderCli::KiroCli), std::nullopt);
    EXPECT_EQ(located(ProviderCli::OpenCode), opencode.string());
}

TEST_F(ProviderRescan, RescanningSearchesOnAWorkerAndTakesItsResultWhenDone) {
    take_first_search();
    ASSERT_EQ(located(ProviderCli::Cursor), std::nullopt);
    const fs::path cursor = bin / std::string(providers::executable_base_name(ProviderCli::Cursor));
    test::write_file(cursor, "#!/bin/sh\n");
    fs::permissions(cursor, fs::perms::owner_all);

    auto& maintenance = dynamic_cast<ProviderService&>(*s.providers).maintenance();
    ASSERT_TRUE(maintenance.start_discovery && maintenance.discovery_running);
    EXPECT_FALSE(maintenance.discovery_running());
    maintenance.start_discovery();
    ASSERT_TRUE(test::wait_until([&] { return !maintenance.discovery_running(); }, std::chrono::seconds(20),
                                 std::chrono::milliseconds(5)));
    EXPECT_EQ(located(ProviderCli::Cursor), cursor.string());
}

}  // namespace
}  // namespace vantoril::app
