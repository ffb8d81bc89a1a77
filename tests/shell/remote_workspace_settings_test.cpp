#include "shell/remote_workspace_settings.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

json::Value settings_document(std::string_view revision) {
    return json::parse(std::string(R"({"revision": ")") + std::string(revision) +
                       R"(", "workspace": {"name": "Harbour", "directory": "/srv/harbour"}})")
        .value();
}

TEST(RemoteWorkspaceSettings, TheDraftKeepsItsRevisionUntilItIsReloaded) {
    RemoteWorkspaceSettingsDraft draft;
    EXPECT_FALSE(remote_save_settings_action(draft));
    EXPECT_FALSE(follow_remote_settings_draft(draft, settings_document("r1")));
    EXPECT_EQ(draft.name, "Harbour");
    EXPECT_EQ(draft.directory, "/srv/harbour");
    draft.name = "Quay works";
    // The host's document moved on: the draft stays on its revision and says so.
    EXPECT_TRUE(follow_remote_settings_draft(draft, settings_document("r2")));
    EXPECT_EQ(draft.name, "Quay works");
    const auto save = remote_save_settings_action(draft);
    ASSERT_TRUE(save);
    EXPECT_EQ(*save, (workspace_net::Action{workspace_net::Action::WorkspaceSettings{"Quay works", "/srv/harbour", "r1"}}));
    EXPECT_EQ(remote_delete_workspace_action(settings_document("r2")),
              (workspace_net::Action{workspace_net::Action::DeleteWorkspace{"r2"}}));
    // "Reload host settings and discard draft": the draft starts again from the host's document.
    draft.revision.reset();
    EXPECT_FALSE(follow_remote_settings_draft(draft, settings_document("r2")));
    EXPECT_EQ(draft.name, "Harbour");
}

TEST(RemoteWorkspaceSettings, TheHostsFolderListingIsReadWhole) {
    const auto listing = read_remote_folder_listing(
        json::parse(R"({"path": "/srv", "parent": "/", "folders": ["/srv/a", "/srv/b"], "valid": true, "error": null})")
            .value());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->path, "/srv");
    EXPECT_EQ(listing->parent, "/");
    EXPECT_EQ(listing->folders, (std::vector<std::string>{"/srv/a", "/srv/b"}));
    EXPECT_TRUE(listing->valid);
    EXPECT_FALSE(listing->error);
    const auto missing = read_remote_folder_listing(
        json::parse(R"({"path": "/x", "parent": null, "folders": [], "valid": false, "error": "Not an existing folder"})")
            .value());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->error, "Not an existing folder");
    // Anything else is no listing.
    for (const char* text : {R"({"path": "/x"})", R"({"path": "/x", "folders": [1], "valid": true})", "[]"})
        EXPECT_FALSE(read_remote_folder_listing(json::parse(text).value())) << text;
}

}  // namespace
}  // namespace vantoril::window
