#pragma once
// A viewer's read-only view of a host's manager state, rebuilt from the
// projection document only when a new document object arrives.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::manager::runtime {

struct ManagerView {
    ManagerSnapshot state;  // only the sections the document fills
    std::unordered_map<std::uint64_t, std::size_t> task_positions;
    std::unordered_map<std::uint64_t, std::size_t> agent_positions;
    std::uint64_t stamp = 0;
};

struct StreamedViewCache {
    std::shared_ptr<const json::Value> document;
    std::shared_ptr<const ManagerView> view;
    std::uint64_t builds = 0;
};

// A malformed or missing section leaves that section empty; nothing fails.
std::shared_ptr<const ManagerView> refresh_manager_projection_cache(StreamedViewCache& cache,
                                                                    std::shared_ptr<const json::Value> document);

}  // namespace vantoril::manager::runtime
