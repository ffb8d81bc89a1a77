// The selections over workspace sharing: the settled directory registrations
// of an account, and the identifiers of a host's shared entries.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/discovery_journal.h"
#include "account/sharing_selections.h"

namespace vantoril::account {
namespace {

// Holds just the four members that confirmed_remote_workspaces reads by name, with a plain string
// as the state, so the template is exercised without the account's own types. The journal rows
// below are initialised by position, so the member order matters.
struct Intent {
    std::string desired_state;
    std::uint64_t local_revision = 0;
    std::optional<std::uint64_t> confirmed_local_revision;
    std::optional<std::string> remote_workspace_id;
};

// A row is selected only if it has the desired state, a confirmed revision equal to the local one,
// and a remote id. Rows 2 and 9 meet all three, and each other row breaks exactly one. The result
// comes in ascending key order although 9 is listed first.
TEST(SharingSelections, ConfirmedRemoteWorkspaces) {
    const std::map<std::uint64_t, Intent> journal = {
        {9, {"present", 3, 3, "w-9"}},
        {2, {"present", 5, 5, "w-2"}},
        {4, {"present", 5, 4, "w-4"}},            // confirmed an older revision
        {5, {"absent", 1, 1, "w-5"}},             // meant to be unlisted
        {6, {"present", 1, 1, std::nullopt}},     // no remote id
        {7, {"present", 1, std::nullopt, "w-7"}}, // never confirmed
    };
    using Pairs = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(confirmed_remote_workspaces(&journal, std::string("present")), (Pairs{{2, "w-2"}, {9, "w-9"}}));
    // A null journal gives an empty result. The template argument is spelled out because nullptr
    // offers no type to deduce it from.
    EXPECT_TRUE(confirmed_remote_workspaces<Intent>(nullptr, std::string("present")).empty());
}

TEST(SharingSelections, SharedEntryNames) {
    struct Entry {
        std::string name;
        // The mutex makes Entry neither copyable nor movable, so the selection has to read names
        // through the shared pointers.
        std::mutex lock;
    };
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
    // Only the first element names std::pair, and the braced ones take its type. The keys are
    // inserted out of order on purpose.
    for (auto [key, name] : {std::pair{5, "five"}, {1, "one"}, {3, "three"}}) {
        entries[key] = std::make_shared<Entry>();
        entries[key]->name = name;
    }
    // Order follows the keys 1, 3, 5; insertion order would put "five" first, and so would sorting
    // by name.
    EXPECT_EQ(shared_entry_names(entries), (std::vector<std::string>{"one", "three", "five"}));
}

// The account's own journal: the same rules over its workspace intents.
TEST(SharingSelections, PublishedRegistrationsOfAnAccount) {
    const std::string key(64, 'a');
    DiscoveryJournal j;
    j.installation_id = "installation-1";
    // This must run before the next statement, where operator[] creates the account's journal.
    EXPECT_TRUE(published_registrations_of(j, key).empty()) << "no journal for the account";
    auto& workspaces = j.accounts[key].workspaces;
    auto make = [](DesiredState state, std::uint64_t local, std::optional<std::uint64_t> confirmed,
                   std::optional<std::string> remote) {
        WorkspaceIntent w;
        w.desired_state = state;
        w.local_revision = local;
        w.confirmed_local_revision = confirmed;
        w.remote_workspace_id = remote;
        return w;
    };
    workspaces[8] = make(DesiredState::Present, 5, 4, "w-8");  // confirmed an older revision
    workspaces[3] = make(DesiredState::Present, 2, 2, "w-3");
    workspaces[6] = make(DesiredState::Absent, 2, 2, "w-6");   // meant to be unlisted
    workspaces[7] = make(DesiredState::Present, 1, 1, std::nullopt);
    workspaces[1] = make(DesiredState::Present, 9, 9, "w-1");
    using Pairs = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(published_registrations_of(j, key), (Pairs{{1, "w-1"}, {3, "w-3"}}));
    // Workspaces refers into j, so this edit is seen by the next call: 5 now equals the local
    // revision 5 and workspace 8 joins the result.
    workspaces[8].confirmed_local_revision = 5;
    EXPECT_EQ(published_registrations_of(j, key), (Pairs{{1, "w-1"}, {3, "w-3"}, {8, "w-8"}}));
    EXPECT_TRUE(published_registrations_of(j, std::string(64, 'b')).empty());
}

}  // namespace
}  // namespace vantoril::account
