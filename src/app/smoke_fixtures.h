#pragma once
// The fixtures of the scripted smoke runs and what their pass conditions read
// of the desks: a terminal that answers the smoke greeting, conversations
// with the scripted provider of the checkout's tests folder, the provider
// library page.
#include <memory>

#include "app/subsystems.h"

namespace vantoril::app {

class DeskService;

// The scripted provider the smoke and demo runs start instead of a real CLI:
// `name` is the agent's name; ACP for every provider but Codex.
providers::Command fixture_provider_command(std::string_view name, storage::ProviderKind provider,
                                            bool hold_turn = false);

std::unique_ptr<SmokeFixtures> make_smoke_fixtures(DeskService& desks);

}  // namespace vantoril::app
