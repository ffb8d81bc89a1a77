/*
 * Covers how a document selector is read and written, and how a document travels in pages.
 * build_document_page cuts a slice of at most 12,288 bytes from the host's text and stamps it with
 * the SHA-256 of the whole text. assemble_document_page collects the slices in order and gives
 * back the whole text once the total is reached and the digest agrees. The revision from the first
 * page goes into the later requests, so pages of two versions are not mixed.
 */
#include "document_sync/document_selector.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::document_sync {
namespace {

TEST(DocumentSelector, FormsOnBothReadingPaths) {
    struct Case {
        const char* text;
        bool from_text;      // read straight from a message's text
        bool from_buffered;  // read from an already parsed value, as buffered content
    };
    // A number picks a surface by its position, counted from 0, and only on the buffered path; the
    // sixteen surfaces end at 15, so 16 is refused on both. In array form the members follow the
    // tag in order, and a terminal's scroll may be missing but not null.
    const Case cases[] = {
        {R"({"surface":"manager"})", true, true},
        {R"({"surface":"manager","anything":[1]})", true, true},
        {R"(["manager"])", true, true},
        {R"(["manager",1])", false, false},
        {R"("manager")", false, false},
        {R"({"surface":3})", false, true},
        {R"({"surface":16})", false, false},
        {R"({"surface":-1})", false, false},
        {R"({"surface":"Manager"})", false, false},
        {R"({})", false, false},
        {R"([])", false, false},
        // The parse keeps one of a repeated key, so only the text sees the repeat; a
        // selector inside a message is held in text order and refuses it
        // (RemoteMessages.RepeatedKeysInHeldRecordsAreRefused).
        {R"({"surface":"plans","surface":"plans"})", false, true},
        {R"({"surface":"terminal","agent":3})", true, true},
        {R"({"surface":"terminal","agent":3,"scroll":null})", false, false},
        {R"(["terminal",3])", true, true},
        {R"(["terminal",3,4])", true, true},
        {R"({"surface":"image","path":"p","agent":1})", true, true},
        {R"({"surface":"image","agent":1})", false, false},
        {R"({"surface":"conversation","agent":-1})", false, false},
        {R"({"surface":"conversation","agent":"1"})", false, false},
        {R"({"surface":"plan","name":5})", false, false},
        {R"({"surface":"plan","name":"","extra":1})", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_document_selector(c.text).ok(), c.from_text) << c.text;
        auto value = json::parse(c.text);
        ASSERT_TRUE(value);
        EXPECT_EQ(json::read_from_buffered<Document>(*value).ok(), c.from_buffered) << c.text;
    }
    // The scroll is written even when the selector was made without one, and an image's agent
    // comes before its path, although reading accepts the other order too.
    EXPECT_EQ(encode_document_selector_json(Document{Document::Terminal{3}}), R"({"surface":"terminal","agent":3,"scroll":0})");
    EXPECT_EQ(encode_document_selector_json(Document{Document::Image{1, "a.png"}}),
              R"({"surface":"image","agent":1,"path":"a.png"})");
    EXPECT_EQ(encode_document_selector_json(Document{Document::Manager{}}), R"({"surface":"manager"})");
}

// The sixteen surfaces in their declared order, as an unknown surface's refusal lists them.
TEST(DocumentSelector, UnknownSurfaceListsEverySurfaceInOrder) {
    const std::string surfaces =
        "expected one of `notifications`, `git_changes`, `git_diff`, `manager`, `workspace`, `conversation`, "
        "`diagnostics`, `provider`, `approvals`, `plans`, `plan`, `terminal`, `connections`, `folders`, `plugin`, "
        "`image`";
    struct Case {
        const char* text;
        std::string error;
    };
    // The column is where the surface's closing quote stands: the opening {"surface": takes 11
    // characters and "Plans" with its quotes 7, which gives 18.
    const Case cases[] = {
        {R"({"surface":"Plans"})", "unknown variant `Plans`, " + surfaces + " at line 1 column 18"},
        {R"({"surface":"git-diff"})", "unknown variant `git-diff`, " + surfaces + " at line 1 column 21"},
        {R"(["planz"])", "unknown variant `planz`, " + surfaces + " at line 1 column 8"},
        // The tag is refused where it ends; null is held content, so it is a unit value.
        {"null", "invalid type: unit value, expected internally tagged enum Document at line 1 column 4"},
    };
    for (const Case& c : cases) {
        auto r = read_document_selector(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

// Both records keep their members in writing order; a fresh read's revision is null.
TEST(DocumentPages, RequestAndPageWriteTheirMembersInOrder) {
    const PageRequest fresh{Document{Document::Workspace{}}, std::nullopt, 0, 12288};
    EXPECT_EQ(json::write_to_text(fresh, json::TextForm::Compact),
              R"({"document":{"surface":"workspace"},"revision":null,"offset":0,"limit":12288})");
    const PageRequest next{Document{Document::Terminal{2, 5}}, std::string(64, 'a'), 12288, 100};
    EXPECT_EQ(json::write_to_text(next, json::TextForm::Compact),
              R"({"document":{"surface":"terminal","agent":2,"scroll":5},"revision":")" + std::string(64, 'a') +
                  R"(","offset":12288,"limit":100})");
    // The length 3 is given explicitly because the text holds a zero byte, where a plain C string
    // would end. Offset 1 skips the a, so the page carries 0 and 255, while the revision and the
    // total still describe all three bytes.
    auto page = build_document_page({Document{Document::Plans{}}, std::nullopt, 1, 2}, std::string("a\x00\xff", 3));
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(json::write_to_text(*page, json::TextForm::Compact),
              R"({"document":{"surface":"plans"},"revision":")" + base::sha256_hex(std::string("a\x00\xff", 3)) +
                  R"(","offset":1,"total":3,"bytes":[0,255]})");
    for (const PageRequest& r : {fresh, next}) {
        auto back = json::read_record_from_bytes<PageRequest>(json::write_to_text(r, json::TextForm::Compact));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, r);
    }
}

TEST(DocumentPages, HostPagesAndViewerAssembly) {
    const std::string doc(30000, 'd');
    const Document plans{Document::Plans{}};
    // A limit must lie between 1 and 12,288, and the offset may equal the document's length but
    // not pass it. At 30,000 the page is valid and empty; at 30,001 it is refused.
    EXPECT_EQ(build_document_page({plans, std::nullopt, 0, 0}, doc).error(), "Invalid document page bounds");
    EXPECT_EQ(build_document_page({plans, std::nullopt, 0, 12289}, doc).error(), "Invalid document page bounds");
    EXPECT_EQ(build_document_page({plans, std::nullopt, 30001, 1}, doc).error(), "Invalid document page bounds");
    auto end = build_document_page({plans, std::nullopt, 30000, 10}, doc);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->bytes.empty());
    EXPECT_EQ(end->total, 30000u);
    EXPECT_EQ(build_document_page({plans, std::string(64, '0'), 0, 10}, doc).error(),
              "Document changed; restart from its current revision");

    PageAssembly assembly;
    std::optional<std::string> whole;
    std::uint64_t offset = 0;
    std::optional<std::string> revision;
    // The document needs three pages: 12,288 bytes at offset 0, 12,288 at 12,288 and 5,424 at
    // 24,576. The first request has no revision; later ones repeat the revision of the page
    // before, so a changed document would be refused.
    while (!whole) {
        auto page = build_document_page({plans, revision, offset, 12288}, doc);
        ASSERT_TRUE(page);
        if (offset == 0) {
            // A page at 12,288 before the first is out of sequence.
            Page early = *build_document_page({plans, std::nullopt, 12288, 12288}, doc);
            EXPECT_EQ(assemble_document_page(assembly, early).error(), "Document page sequence or revision changed");
        }
        auto r = assemble_document_page(assembly, *page);
        ASSERT_TRUE(r) << r.error();
        // Empty until the last page, so the loop ends when the assembly returns the text.
        whole = std::move(*r);
        revision = page->revision;
        offset += page->bytes.size();
    }
    EXPECT_EQ(*whole, doc);

    // An empty document completes with its one empty page.
    PageAssembly empty;
    auto only = build_document_page({plans, std::nullopt, 0, 12288}, "");
    EXPECT_EQ(only->revision, base::sha256_hex(""));
    // One star opens the result, the other the finished text, which is present although it is
    // empty.
    EXPECT_EQ(**assemble_document_page(empty, *only), "");

    // A wrong digest empties what was received.
    PageAssembly tampered;
    // Only the first byte changes, so size, total and revision still fit and the digest check
    // alone can notice.
    Page page = *build_document_page({plans, std::nullopt, 0, 12288}, "abc");
    page.bytes[0] = 'x';
    EXPECT_EQ(assemble_document_page(tampered, page).error(), "Document digest mismatch");
    EXPECT_TRUE(tampered.received.empty());

    // A first page of 12,289 bytes is one over the largest allowed. The next attempt has no bytes
    // at all, which cannot be right while the total says 20,000.
    Page bad = page;
    bad.bytes.assign(12289, 0);
    bad.total = 20000;
    EXPECT_EQ(assemble_document_page(tampered, bad).error(), "Invalid document page");
    bad.bytes.clear();
    EXPECT_EQ(assemble_document_page(tampered, bad).error(), "Invalid document page");
    bad.total = 33554433;
    EXPECT_EQ(assemble_document_page(tampered, bad).error(), "Invalid document page");
}

TEST(DocumentPages, RefusalsKeepTheAssemblyAndOffsetZeroRestarts) {
    const std::string doc(30000, 'd');
    const Document plans{Document::Plans{}};
    const Page first = *build_document_page({plans, std::nullopt, 0, 12288}, doc);
    const Page second = *build_document_page({plans, first.revision, 12288, 12288}, doc);
    // A request without a revision is answered whatever the document holds now.
    EXPECT_TRUE(build_document_page({plans, std::nullopt, 12288, 12288}, doc));

    PageAssembly assembly;
    ASSERT_EQ(*assemble_document_page(assembly, first), std::nullopt);
    // This copy and the two after it keep the expected offset and spoil one member; late is
    // untouched but belongs at 24,576, while the assembly waits for 12,288.
    Page other_revision = second;
    other_revision.revision = std::string(64, '0');
    Page other_total = second;
    other_total.total = 30001;
    Page other_selector = second;
    other_selector.document = Document{Document::Plan{"p"}};
    const Page late = *build_document_page({plans, first.revision, 24576, 12288}, doc);
    const std::initializer_list<const Page*> out_of_turns = {&other_revision, &other_total, &other_selector, &late};
    for (const Page* out_of_turn : out_of_turns) {
        EXPECT_EQ(assemble_document_page(assembly, *out_of_turn).error(), "Document page sequence or revision changed");
        EXPECT_EQ(assembly.received, doc.substr(0, 12288));
        EXPECT_EQ(assembly.revision, first.revision);
        EXPECT_EQ(assembly.total, 30000u);
    }

    // Offset 0 in the middle starts over, here with the changed document's first page.
    const std::string changed(20000, 'e');
    const Page restart = *build_document_page({plans, std::nullopt, 0, 12288}, changed);
    // Taking the second page shows that the refusals above did no harm. The restart then drops
    // 24,576 received bytes in favour of the new document's first 12,288.
    ASSERT_EQ(*assemble_document_page(assembly, second), std::nullopt);
    ASSERT_EQ(*assemble_document_page(assembly, restart), std::nullopt);
    EXPECT_EQ(assembly.received, changed.substr(0, 12288));
    // Its offset of 12,288 is the one awaited, so only the old revision and total give it away.
    EXPECT_EQ(assemble_document_page(assembly, second).error(), "Document page sequence or revision changed");
    // The remaining 7,712 bytes complete the text, and the assembly keeps none of it afterwards.
    auto rest = assemble_document_page(assembly, *build_document_page({plans, restart.revision, 12288, 12288}, changed));
    ASSERT_TRUE(rest) << rest.error();
    EXPECT_EQ(**rest, changed);
    EXPECT_TRUE(assembly.received.empty());
}

}  // namespace
}  // namespace vantoril::document_sync
