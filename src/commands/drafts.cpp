#include "commands/drafts.h"

namespace vantoril::window {

namespace {

}  // namespace

void RemoteTextDraft::follow(std::string_view current) {
    if (edited == baseline || edited == current) {
        baseline = current;
        edited = current;
    }
}

TaskAmendmentDraft TaskAmendmentDraft::from_task(const manager::ManagedTask& task) {
    return {task.description, task.acceptance_criteria, task.revision};
}

}  // namespace vantoril::window
