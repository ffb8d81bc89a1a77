#include "manager/manager_export.h"

namespace vantoril::manager {
namespace {

bool room_of(const ManagerSnapshot& s, std::uint64_t id, std::uint64_t w) {
    for (const GroupRecord& g : s.groups)
        if (g.id == id && g.workspace_id == w) return true;
    return false;
}

}  // namespace

bool launch_in_workspace(const ManagerSnapshot& s, const LaunchIntent& l, std::uint64_t w) {
    const auto* effect = std::get_if<CommandEffect::LaunchWorker>(&l.effect.value);
    return effect && room_of(s, effect->group_id, w);
}

}  // namespace vantoril::manager
