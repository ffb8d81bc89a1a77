/*
 * Exercises sample_document_source, which answers a sync request with a batch, with a refusal
 * text, or with no batch when the subscriber is already current. Within a test the registry and
 * the fake owner carry state from one call to the next, so the order of the samples matters. The
 * owner's counters show whether a sample built, projected or published a document, and the
 * registry shows which sources exist. Time is an argument in milliseconds, so idle and rebuild
 * limits are reached without waiting.
 */
#include "document_sync/document_sources.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace vantoril::document_sync {
namespace {
namespace sources {

constexpr std::uint64_t kNow = 1'000'000;

// Builds {"n": <number of builds>} for every selector; refuses `folders`.
class CountingOwner final : public DocumentOwner {
public:
    // Workspace 5 is the one sample() puts in the authority, so a request gets past this check
    // unless a test overwrites the workspace.
    bool workspace_exists(std::uint64_t workspace) override { return workspace == 5; }
    Result<void> check_access(std::uint64_t, const Document& d) override {
        if (std::holds_alternative<Document::Folders>(d.value)) return fail("Host folder administration is disabled");
        return {};
    }
    Result<json::Value> build(std::uint64_t, const Document&) override {
        // Counted before use, so the first build yields n = 1 and a rebuild never equals the
        // document it replaces.
        ++builds;
        json::Object o;
        o.set("n", json::Value(static_cast<std::uint64_t>(builds)));
        // The field has to exist already, because update_owner_projection_field replaces a field
        // and fails on a missing one.
        o.set("gauge", json::Value(nullptr));
        return json::Value(std::move(o));
    }
    std::uint64_t manager_revision() override { return revision; }
    Result<void> project_manager(DocumentState& state, std::uint64_t) override {
        ++projections;
        return update_owner_projection_field(state, "gauge", json::Value(static_cast<std::uint64_t>(projections)));
    }
    int builds = 0;
    int projections = 0;
    std::uint64_t revision = 3;
};

HostRequest sample(Document document, std::string principal = "alice", std::string device = "laptop") {
    HostRequest r;
    r.kind = HostRequest::Kind::Sync;
    r.id = "ds-1";
    r.sample.document = std::move(document);
    // "inc-1" becomes the front half of the source's epoch, as in "inc-1:1", and 5 is the
    // workspace the fake owners accept.
    r.authority = CommandAuthority{std::move(principal), std::move(device), "rw", "inc-1", 5, kNow + 600'000};
    return r;
}

Document plan(int i) { return Document{Document::Plan{"plan-" + std::to_string(i)}}; }

TEST(DocumentSources, RefusesWhatIsNotAnAdmittedSampleOrNotAccessible) {
    CountingOwner owner;
    DocumentSources registry;
    HostRequest other = sample(plan(1));
    other.sample_form = false;
    EXPECT_EQ(sample_document_source(registry, owner, other, kNow).refusal, std::string(kOnlySamples));
    HostRequest gone = sample(plan(1));
    gone.authority.workspace = 6;
    EXPECT_EQ(sample_document_source(registry, owner, gone, kNow).refusal, std::string(kWorkspaceGone));
    EXPECT_EQ(sample_document_source(registry, owner, sample(Document{Document::Folders{"/"}}), kNow).refusal,
              std::string("Host folder administration is disabled"));
    // A refused sample must leave no source behind, as it would take one of the limited places,
    // and must not cost a build.
    EXPECT_TRUE(registry.sources.empty());
    EXPECT_EQ(owner.builds, 0);
}

TEST(DocumentSources, The33rdViewWaitsUntilAnotherIsIdleMoreThan4Seconds) {
    CountingOwner owner;
    DocumentSources registry;
    for (int i = 0; i < 32; ++i)
        ASSERT_FALSE(sample_document_source(registry, owner, sample(plan(i)), kNow).refusal) << i;
    EXPECT_EQ(sample_document_source(registry, owner, sample(plan(32)), kNow + 4000).refusal,
              std::string(kSourceLimit));
    EXPECT_EQ(registry.sources.size(), 32u);  // idle exactly 4 s is not evictable
    // One millisecond later the 32 sources have been idle for 4001 ms, so one gives up its place
    // and the count stays at 32. The refused attempt did not count as a use of them.
    auto served = sample_document_source(registry, owner, sample(plan(32)), kNow + 4001);
    EXPECT_FALSE(served.refusal);
    EXPECT_TRUE(served.batch && served.batch->reset);
    EXPECT_EQ(registry.sources.size(), 32u);
}

// Each new source takes the next generation, the last one included; the
// epoch names the host incarnation and that generation.
TEST(DocumentSources, GenerationsRiseByOneUpToTheLastThenRefuse) {
    CountingOwner owner;
    DocumentSources registry;
    auto epochs = [&] {
        std::set<std::string> out;
        for (const auto& [key, source] : registry.sources) out.insert(source.state.epoch);
        return out;
    };
    ASSERT_FALSE(sample_document_source(registry, owner, sample(plan(1)), kNow).refusal);
    ASSERT_FALSE(sample_document_source(registry, owner, sample(plan(2), "bob"), kNow).refusal);
    EXPECT_EQ(registry.generation, 2u);
    EXPECT_EQ(epochs(), (std::set<std::string>{"inc-1:1", "inc-1:2"}));

    // Start one below the maximum: plan 3 takes 2^64 - 1 and is still served, and plan 4 is
    // refused, because another step would wrap to 0 and could repeat an epoch.
    registry.generation = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_FALSE(sample_document_source(registry, owner, sample(plan(3)), kNow).refusal);
    EXPECT_TRUE(epochs().contains("inc-1:18446744073709551615"));
    EXPECT_EQ(sample_document_source(registry, owner, sample(plan(4)), kNow).refusal,
              std::string(kGenerationExhausted));
    EXPECT_EQ(registry.sources.size(), 3u);
    EXPECT_EQ(registry.generation, std::numeric_limits<std::uint64_t>::max());
}

TEST(DocumentSources, ASourceIdle120SecondsIsDroppedAtTheNextReservation) {
    DocumentSources registry;
    DocumentSource idle;
    idle.last_use_ms = kNow;
    registry.sources.emplace("a", idle);
    DocumentSource fresh;
    fresh.last_use_ms = kNow + 1;
    registry.sources.emplace("b", fresh);
    // "a" has been idle for exactly the limit and goes, "b" for one millisecond less and stays.
    // The bound is inclusive here, whereas the 4-second one that frees a place for a new view is
    // exclusive.
    ASSERT_TRUE(reserve_document_source(registry, 0, kNow + kSourceIdleDropMs).ok());
    EXPECT_EQ(registry.sources.size(), 1u);
    EXPECT_TRUE(registry.sources.contains("b"));
    EXPECT_EQ(reserve_document_source(registry, kMaxDocumentSourceBytes + 1, kNow + 2).error(), kSourceLimit);
}

TEST(DocumentSources, RebuildsOnlyWhenTheInputMayHaveChanged) {
    CountingOwner owner;
    DocumentSources registry;
    // The manager document: built once per pending-snapshot revision, projected
    // on every sample.
    const Document manager{Document::Manager{}};
    auto first = sample_document_source(registry, owner, sample(manager), kNow);
    ASSERT_TRUE(first.batch);
    // The revision is still 3, so the built document is kept and only the projection runs again.
    sample_document_source(registry, owner, sample(manager), kNow + 10);
    EXPECT_EQ(owner.builds, 1);
    EXPECT_EQ(owner.projections, 2);
    owner.revision = 4;
    sample_document_source(registry, owner, sample(manager), kNow + 20);
    EXPECT_EQ(owner.builds, 2);

    // A git view sampled 3 s later is not rebuilt but still answers; at 4 s
    // it is built again. A diff keeps the same pace.
    const Document git{Document::GitChanges{}};
    sample_document_source(registry, owner, sample(git), kNow);
    auto again = sample_document_source(registry, owner, sample(git), kNow + 3000);
    EXPECT_FALSE(again.refusal);
    EXPECT_EQ(owner.builds, 3);
    sample_document_source(registry, owner, sample(git), kNow + 3999);
    EXPECT_EQ(owner.builds, 3);
    // The interval runs from the last build and not from the last sample: the samples at 3000 and
    // 3999 ms did not postpone this rebuild.
    sample_document_source(registry, owner, sample(git), kNow + 4000);
    EXPECT_EQ(owner.builds, 4);
    EXPECT_EQ(rebuild_interval_ms(Document{Document::GitDiff{"notes.txt"}}), 4000u);
}

TEST(DocumentSources, DevicesOfOnePrincipalShareOneSource) {
    CountingOwner owner;
    DocumentSources registry;
    auto laptop = sample_document_source(registry, owner, sample(plan(1), "alice", "laptop"), kNow);
    auto phone = sample_document_source(registry, owner, sample(plan(1), "alice", "phone"), kNow + 1);
    ASSERT_TRUE(laptop.batch && phone.batch);
    EXPECT_EQ(laptop.batch->cursor.epoch, phone.batch->cursor.epoch);
    EXPECT_EQ(registry.sources.size(), 1u);
    // The same plan under another principal gets a source of its own, so nothing is shared between
    // alice and bob.
    sample_document_source(registry, owner, sample(plan(1), "bob", "laptop"), kNow + 2);
    EXPECT_EQ(registry.sources.size(), 2u);
}


// A conversation published as a header and one row per message; the console
// can be replaced by another.
class ConsoleOwner final : public DocumentOwner {
public:
    bool workspace_exists(std::uint64_t workspace) override { return workspace == 5; }
    Result<void> check_access(std::uint64_t, const Document&) override { return {}; }
    // Since build fails, the samples that succeed below prove that a conversation is filled
    // through publish_console instead.
    Result<json::Value> build(std::uint64_t, const Document&) override { return fail("a page read only"); }
    std::optional<std::uint64_t> console_instance(std::uint64_t, const Document&) override { return instance; }
    Result<void> publish_console(DocumentSource& source, std::uint64_t, const Document&) override {
        ++publications;
        json::Object header;
        header.set("display_name", json::Value("Scout"));
        // The header is the same each time, and publishing an equal root does not move the
        // sequence; that is why the second sample brings no batch.
        return publish_document_state(source.state, json::Value(std::move(header)));
    }
    std::optional<std::uint64_t> instance = 1;
    int publications = 0;
};

TEST(DocumentSources, ANewConsoleStartsANewEpochAndAGoneOneIsRefused) {
    ConsoleOwner owner;
    DocumentSources registry;
    const Document conversation{Document::Conversation{10}};
    const SyncSample first = sample_document_source(registry, owner, sample(conversation), kNow);
    ASSERT_TRUE(first.batch);
    // The same console: the subscriber at the first cursor has nothing new.
    HostRequest again = sample(conversation);
    // The request keeps this cursor for the remaining samples, so once the console has changed it
    // names an epoch that is no longer current and is answered with a reset.
    again.sample.cursor = first.batch->cursor;
    EXPECT_FALSE(sample_document_source(registry, owner, again, kNow + 100).batch);
    owner.instance = 2;
    const SyncSample replaced = sample_document_source(registry, owner, again, kNow + 200);
    ASSERT_TRUE(replaced.batch);
    EXPECT_TRUE(replaced.batch->reset);
    EXPECT_NE(replaced.batch->cursor.epoch, first.batch->cursor.epoch);
    // Each of the three samples published, even the one that had nothing to send.
    EXPECT_EQ(owner.publications, 3);
    owner.instance.reset();
    EXPECT_EQ(sample_document_source(registry, owner, again, kNow + 300).refusal, std::string(kConsoleUnavailable));
}

}  // namespace sources
}  // namespace
}  // namespace vantoril::document_sync
