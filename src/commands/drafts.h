#pragma once
// Drafts of host and record state, made the first time a record is shown and
// kept unchanged by later updates of the record until saved or discarded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "manager/manager_records.h"
#include "storage/conversation_profile.h"

namespace vantoril::window {

// A remote agent's settings, from its summary object.
struct RemoteAgentSettingsDraft {
    std::string model;  // "model" when a string, else empty
    bool allow_edits = false;
    bool coordination = false;
    bool operator==(const RemoteAgentSettingsDraft&) const = default;
};

// A text edited against the host's current one.
struct RemoteTextDraft {
    std::string baseline;
    std::string edited;
    // An untouched draft (or one that matches the host) follows the host's text.
    void follow(std::string_view current);
    bool operator==(const RemoteTextDraft&) const = default;
};

// "Terminal name and room" of a host's terminal: the host's name and room it
// started from (the target the host checks before renaming), and the edit.
// No room while the host gives none.
struct TerminalMetadataDraft {
    std::string target_name;
    std::string name;
    std::optional<std::uint64_t> target_room;
    std::optional<std::uint64_t> room;
    static TerminalMetadataDraft from_terminal(std::string_view name, std::optional<std::uint64_t> room);
    bool operator==(const TerminalMetadataDraft&) const = default;
};

inline constexpr std::string_view kHostAccountStateChanged =
    "Host account state changed; this draft retains its original revision.";
inline constexpr std::string_view kTaskChangedOnHost =
    "Task changed on the host; this draft retains its original revision.";

// The host account-switch policy with the revision of the state it was read from.
struct AccountSwitchPolicyDraft {
    std::string revision;  // the host state's "revision" when a string
    storage::AccountSwitch policy;
    bool reset = false;  // the editor asked for the host's defaults
    bool operator==(const AccountSwitchPolicyDraft&) const = default;
};

// A task's instructions and acceptance criteria as amended, pinned to the
// task revision they were taken from.
struct AmendmentDraft {
    std::string description;
    std::string acceptance_criteria;
    std::uint64_t base_revision = 0;
    static AmendmentDraft from_task(const manager::ManagedTask& task);
    bool operator==(const AmendmentDraft&) const = default;
};

}  // namespace vantoril::window
