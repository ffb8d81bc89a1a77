#pragma once
// A private home for the real Codex CLI: an empty CODEX_HOME whose
// configuration points the model at a scripted server on loopback, and a
// project folder to run in.
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "support/run_program.h"

namespace vantoril::test {

struct CodexHome {
    TempDir temp;
    std::filesystem::path home = std::filesystem::path(temp.path()) / "home";
    std::filesystem::path codex_home = std::filesystem::path(temp.path()) / "codex";
    std::filesystem::path project = std::filesystem::path(temp.path()) / "project";

    explicit CodexHome(int model_port) {
        for (const auto& folder : {home, codex_home, project}) std::filesystem::create_directories(folder);
        std::ofstream config(codex_home / "config.toml");
        config << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
                  "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
                  "base_url = \"http://127.0.0.1:"
               << model_port
               << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    }
    platform::VariableList overrides() const {
        return {{"HOME", home.string()}, {"CODEX_HOME", codex_home.string()}};
    }
};

}  // namespace vantoril::test
