#pragma once
// Stand-ins for the plans index files, and small file helpers.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "manager/manager_persistence.h"
#include "state_test_support.h"
#include "support/files.h"

namespace vantoril::manager::testing {

// Keeps the index in memory; a test may refuse or hold back writes.
struct FakePlansFiles : PlansIndexFiles {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable std::vector<std::filesystem::path> written;
    std::string load_refusal;
    std::string write_refusal;
    bool gated = false;
    mutable int permits = 0;  // writes allowed to pass while gated

    Result<PlanIndex> load_plans_index(const std::filesystem::path&) const override {
        if (!load_refusal.empty()) return fail(load_refusal);
        return PlanIndex{};
    }
    Result<void> write_plans_index(const std::filesystem::path& path, const PlanIndex&) const override {
        std::unique_lock lock(mutex);
        if (gated) {
            // Bounded: a stuck test ends instead of hanging.
            if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return permits > 0; }))
                return fail("test gate never opened");
            --permits;
        }
        written.push_back(path);
        if (!write_refusal.empty()) return fail(write_refusal);
        return {};
    }
    void allow(int n) {
        {
            std::lock_guard lock(mutex);
            permits += n;
        }
        changed.notify_all();
    }
};

inline PersistenceServices services_with(std::shared_ptr<FakePlansFiles> plans,
                                         std::shared_ptr<FakeNeighbours> neighbours = nullptr) {
    if (!neighbours) neighbours = std::make_shared<FakeNeighbours>();
    return PersistenceServices{neighbours, plans};
}

}  // namespace vantoril::manager::testing
