/*
 * Starts drafts from the current values and lets an untouched text draft keep up with the host.
 */
#include "commands/drafts.h"

namespace vantoril::window {

void RemoteTextDraft::follow(std::string_view current) {
    // With baseline "a" and edited "b", a host text "c" changes nothing, while "b" sets both to
    // "b".
    if (edited == baseline || edited == current) {
        baseline = current;
        edited = current;
    }
}

TerminalMetadataDraft TerminalMetadataDraft::from_terminal(std::string_view name,
                                                           std::optional<std::uint64_t> room) {
    return {std::string(name), std::string(name), room, room};
}

AmendmentDraft AmendmentDraft::from_task(const manager::ManagedTask& task) {
    return {task.description, task.acceptance_criteria, task.revision};
}

}  // namespace vantoril::window
