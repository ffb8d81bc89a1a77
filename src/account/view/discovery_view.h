#pragma once
// The discovery part of the account page: a switch per local workspace that
// shares it with the account's other computers (off until turned on), and the
// devices and workspaces of the account's directory.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/discovery_runtime.h"

namespace vantoril::account::view {

struct LocalShareChoice {
    std::uint64_t id = 0;
    std::string name;
    bool shared = false;
};

struct DiscoveryModel {
    const DiscoveryWorker::Status* status = nullptr;
    std::vector<LocalShareChoice> local;
};

struct DiscoveryActions {
    std::optional<std::uint64_t> toggle_share;
    bool refresh = false;
};

DiscoveryActions draw_discovery_section(const DiscoveryModel& model);
void draw_device_row(const CachedDevice& device);

}  // namespace vantoril::account::view
