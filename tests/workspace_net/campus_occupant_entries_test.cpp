// The Workspace document's campus as a viewer reads it: entry by entry, so
// one malformed entry leaves out only itself.
#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::workspace_net {
namespace {

// Parses the documents and the single entries used below, account entries included. Bad test text
// fails here and gives a default value.
json::Value campus_text(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

// Has no quota_hit and no summary, so it also shows that an entry reads without them.
constexpr std::string_view kGood =
    R"({"color":[1,2,3,255],"role":"Worker","state":"Ready","id":65,"agent":8,"terminal":null,"name":"Keeper",)"
    R"("status":"","bubble":"","model_provider":"m"})";

TEST(CampusOccupantEntries, ABadEntryLeavesOutOnlyItself) {
    // A colour with three parts drops its entry, while a bad quota_hit or agent leaves the entry
    // in place. An inner item that is no list becomes an empty list: the good list, 5 and [] give
    // sizes 1, 0 and 0, so later lists keep their positions. A campus that is an object gives no
    // lists, and the document still reads.
    const struct {
        std::string campus;
        std::vector<std::size_t> sizes;  // entries kept per inner list
    } cases[] = {
        {"[[" + std::string(kGood) + "]]", {1}},
        {R"([[{"color":[1,2,3],"role":"Worker","state":"Ready","id":1,"name":"a","status":"","bubble":""},)" +
             std::string(kGood) + "]]",
         {1}},
        {R"([[{"color":[1,2,3,4],"role":"Worker","state":"Ready","id":1,"name":"a","status":"","bubble":"",)"
         R"("quota_hit":1,"agent":"x"}]])",
         {1}},
        {"[[" + std::string(kGood) + "],5,[]]", {1, 0, 0}},
        {R"({"room":[]})", {}},
        {"[]", {}},
    };
    for (const auto& c : cases) {
        const json::Value document = campus_text(R"({"revision":"r1","campus":)" + c.campus + "}");
        auto read = read_document<WorkspaceDocument>(document);
        ASSERT_TRUE(read.ok()) << c.campus << ": " << read.error();
        std::vector<std::size_t> sizes;
        for (const auto& list : read.value().campus) sizes.push_back(list.size());
        EXPECT_EQ(sizes, c.sizes) << c.campus;
        EXPECT_EQ(read.value().revision, "r1");
    }
    // The document's other members still read as its record.
    EXPECT_EQ(read_document<WorkspaceDocument>(campus_text(R"({"revision":3,"campus":[]})")).error(),
              "The host's Workspace document does not read: invalid type: integer `3`, expected a string");
}

TEST(CampusOccupantEntries, AnEntryKeepsWhatItRead) {
    // role and state may come as an object with one key, and the key is then the word:
    // {"Quota":null} reads as Quota. Bad optional members do not spoil the entry: quota_hit 1 and
    // agent -1 are taken as not set, and the bad credits drop the whole summary. A missing
    // model_provider gets the fixed constant.
    auto entry = read_campus_occupant_entry(campus_text(
        R"({"color":[255,0,0,0],"role":{"GroupManager":null},"state":{"Quota":null},"id":0,"name":"Scout",)"
        R"("status":"s","bubble":"b","quota_hit":1,"agent":-1,"terminal":4,"summary":{"credits":"x"}})"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->color, (std::array<std::uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(entry->role, "GroupManager");
    EXPECT_EQ(entry->state, "Quota");
    EXPECT_FALSE(entry->quota_hit);
    EXPECT_EQ(entry->id, 0u);
    EXPECT_FALSE(entry->agent);
    EXPECT_EQ(entry->terminal, 4u);
    EXPECT_EQ(entry->model_provider, kModelProviderUnavailable);
    EXPECT_FALSE(entry->summary);
}

TEST(AccountEntries, ProviderWordIgnoresAsciiCaseAndABadIdDropsOnlyItsEntry) {
    struct Case {
        std::string_view text;
        std::optional<providers::ProviderCli> provider;
    };
    const Case cases[] = {
        {R"({"provider":"CODEX","id":3,"name":"x"})", providers::ProviderCli::Codex},
        {R"({"provider":"codex","id":3,"name":""})", providers::ProviderCli::Codex},
        {R"({"provider":"Claude","id":3,"name":"x"})", providers::ProviderCli::ClaudeCode},
        {R"({"provider":"codex","id":-1,"name":"x"})", std::nullopt},
        {R"({"provider":"codex","id":3})", std::nullopt},
        {R"({"provider":"c\u00f6dex","id":3,"name":"x"})", std::nullopt},
        {R"({"provider":7,"id":3,"name":"x"})", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<storage::ProviderAccount> read = read_account_entry(campus_text(c.text));
        // Turns a dropped entry into nullopt, so kept and dropped cases share one comparison.
        EXPECT_EQ(read ? std::optional(read->provider) : std::nullopt, c.provider) << c.text;
    }
    const auto document = read_document<WorkspaceDocument>(campus_text(
        R"({"accounts":[{"provider":"CODEX","id":3,"name":"x"},{"provider":"codex","id":-1,"name":"y"},)"
        R"({"provider":"codex","id":4,"name":"z"}]})"));
    ASSERT_TRUE(document.ok()) << document.error();
    // Three entries go in and the middle one, with id -1, is dropped; the others close up in their
    // order. The count is asserted first because the next lines index the list.
    ASSERT_EQ(document.value().accounts.size(), 2u);
    EXPECT_EQ(document.value().accounts[0].id, 3u);
    EXPECT_EQ(document.value().accounts[1].id, 4u);
}

}  // namespace
}  // namespace vantoril::workspace_net
