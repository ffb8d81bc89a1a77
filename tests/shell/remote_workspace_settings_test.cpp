/*
 * Checks two uses of another host's JSON: editing its workspace settings and reading its folder
 * listing. The first test takes one draft through a host document that changes under it, so its
 * steps share state and must run in order. The second gives the reader objects, arrays and values
 * of the wrong shape, and compares either the listing's fields or the exact error text.
 */
#include "shell/remote_workspace_settings.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

// The revision is joined into the JSON text unescaped, so it must hold no quote or backslash.
json::Value settings_document(std::string_view revision) {
    return json::parse(std::string(R"({"revision": ")") + std::string(revision) +
                       R"(", "workspace": {"name": "Harbour", "directory": "/srv/harbour"}})")
        .value();
}

TEST(RemoteWorkspaceSettings, TheDraftKeepsItsRevisionUntilItIsReloaded) {
    RemoteWorkspaceSettingsDraft draft;
    // A draft that has not yet followed a document has no revision, so there is nothing to save
    // against.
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
    // The action carries r1, the revision the edit began from, although the draft has since been
    // shown r2.
    EXPECT_EQ(*save, (workspace_net::Action{workspace_net::Action::WorkspaceSettings{"Quay works", "/srv/harbour", "r1"}}));
    // Deletion has no draft: it takes the revision straight from the document it is given.
    EXPECT_EQ(remote_delete_workspace_action(settings_document("r2")),
              (workspace_net::Action{workspace_net::Action::DeleteWorkspace{"r2"}}));
    // "Reload host settings and discard draft": the draft starts again from the host's document.
    draft.revision.reset();
    // Without a revision the call copies the document again, so the edited name is lost.
    EXPECT_FALSE(follow_remote_settings_draft(draft, settings_document("r2")));
    EXPECT_EQ(draft.name, "Harbour");
}

TEST(RemoteWorkspaceSettings, TheHostsFolderListingIsReadWhole) {
    const auto listing = read_remote_folder_listing(
        json::parse(R"({"path": "/srv", "parent": "/", "folders": ["/srv/a", "/srv/b"], "valid": true, "error": null})")
            .value());
    ASSERT_TRUE(listing.ok()) << listing.error();
    EXPECT_EQ(listing->path, "/srv");
    EXPECT_EQ(listing->parent, "/");
    EXPECT_EQ(listing->folders, (std::vector<std::string>{"/srv/a", "/srv/b"}));
    EXPECT_TRUE(listing->valid);
    EXPECT_FALSE(listing->error);
    const auto missing = read_remote_folder_listing(
        json::parse(R"({"path": "/x", "parent": null, "folders": [], "valid": false, "error": "Not an existing folder"})")
            .value());
    // A folder that does not exist still gives a listing that reads: ok() tells of the JSON's
    // shape, valid and error of the folder.
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(missing->error, "Not an existing folder");
    // The array form, and unknown keys skipped.
    const struct {
        // Array elements stand in the order path, parent, folders, error, valid. Parent and error
        // may be left out of an object, and a null parent reads as none.
        const char* text;
        std::optional<std::string> parent;
    } good[] = {
        {R"({"path": "/srv", "folders": [], "valid": true})", std::nullopt},
        {R"({"path": "/srv", "parent": null, "folders": [], "valid": true, "newer": [1]})", std::nullopt},
        {R"(["/srv", null, ["/srv/a", "/srv/b"], null, true])", std::nullopt},
        {R"(["/srv", "/", [], "Not an existing folder", false])", "/"},
    };
    for (const auto& c : good) {
        const auto read = read_remote_folder_listing(json::parse(c.text).value());
        ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
        EXPECT_EQ(read->parent, c.parent) << c.text;
    }
    // Anything else says why it does not read.
    const struct {
        // Missing fields are reported one at a time, folders before valid. The three-element array
        // fails on its second element, where the parent belongs, and not on its length.
        const char* text;
        const char* error;
    } bad[] = {
        {R"({"path": "/x"})", "missing field `folders`"},
        {R"({"path": "/x", "folders": []})", "missing field `valid`"},
        {R"({"path": "/x", "parent": 5, "folders": [], "valid": true})", "invalid type: integer `5`, expected a string"},
        {R"({"path": "/x", "folders": ["/x/a", 1], "valid": true})", "invalid type: integer `1`, expected a string"},
        {R"(["/srv", null, ["/srv/a"], null])", "invalid length 4, expected struct Listing with 5 elements"},
        {R"(["/srv", ["/srv/a"], true])", "invalid type: sequence, expected a string"},
        {"true", "invalid type: boolean `true`, expected struct Listing"},
    };
    for (const auto& c : bad) {
        const auto read = read_remote_folder_listing(json::parse(c.text).value());
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error(), std::string("The host's folder listing does not read: ") + c.error) << c.text;
    }
    // A host that lists more folders than a viewer shows gives the first ones.
    json::Array many;
    // The loop includes the limit itself, so the host sends one folder more than is kept.
    for (std::size_t i = 0; i <= kFolderListLimit; ++i) many.push_back(json::Value("/srv/" + std::to_string(i)));
    json::Object big;
    big.set("path", json::Value("/srv"));
    big.set("folders", json::Value(std::move(many)));
    big.set("valid", json::Value(true));
    const auto limited = read_remote_folder_listing(json::Value(std::move(big)));
    ASSERT_TRUE(limited.ok()) << limited.error();
    EXPECT_EQ(limited->folders.size(), kFolderListLimit);
}

}  // namespace
}  // namespace vantoril::window
