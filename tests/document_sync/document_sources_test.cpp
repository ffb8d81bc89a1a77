#include "document_sync/document_sources.h"

#include <gtest/gtest.h>

namespace vantoril::document_sync {
namespace {
namespace sources {

constexpr std::uint64_t kNow = 1'000'000;

// Builds {"n": <number of builds>} for every selector; refuses `folders`.
class CountingOwner final : public DocumentOwner {
public:
    bool workspace_exists(std::uint64_t workspace) override { return workspace == 5; }
    std::optional<std::string> check_access(std::uint64_t, const Document& d) override {
        if (std::holds_alternative<Document::Folders>(d.value))
            return std::string("Host folder administration is disabled");
        return std::nullopt;
    }
    Result<json::Value> build(std::uint64_t, const Document&) override {
        ++builds;
        json::Object o;
        o.set("n", json::Value(static_cast<std::uint64_t>(builds)));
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
    auto served = sample_document_source(registry, owner, sample(plan(32)), kNow + 4001);
    EXPECT_FALSE(served.refusal);
    EXPECT_TRUE(served.batch && served.batch->reset);
    EXPECT_EQ(registry.sources.size(), 32u);
}

TEST(DocumentSources, ASourceIdle120SecondsIsDroppedAtTheNextReservation) {
    DocumentSources registry;
    DocumentSource idle;
    idle.last_use_ms = kNow;
    registry.sources.emplace("a", idle);
    DocumentSource fresh;
    fresh.last_use_ms = kNow + 1;
    registry.sources.emplace("b", fresh);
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
    sample_document_source(registry, owner, sample(manager), kNow + 10);
    EXPECT_EQ(owner.builds, 1);
    EXPECT_EQ(owner.projections, 2);
    owner.revision = 4;
    sample_document_source(registry, owner, sample(manager), kNow + 20);
    EXPECT_EQ(owner.builds, 2);

    // A git view sampled 3 s later is not rebuilt but still answers.
    const Document git{Document::GitChanges{}};
    sample_document_source(registry, owner, sample(git), kNow);
    auto again = sample_document_source(registry, owner, sample(git), kNow + 3000);
    EXPECT_FALSE(again.refusal);
    EXPECT_EQ(owner.builds, 3);
    sample_document_source(registry, owner, sample(git), kNow + 4000);
    EXPECT_EQ(owner.builds, 4);
}

TEST(DocumentSources, DevicesOfOnePrincipalShareOneSource) {
    CountingOwner owner;
    DocumentSources registry;
    auto laptop = sample_document_source(registry, owner, sample(plan(1), "alice", "laptop"), kNow);
    auto phone = sample_document_source(registry, owner, sample(plan(1), "alice", "phone"), kNow + 1);
    ASSERT_TRUE(laptop.batch && phone.batch);
    EXPECT_EQ(laptop.batch->cursor.epoch, phone.batch->cursor.epoch);
    EXPECT_EQ(registry.sources.size(), 1u);
    sample_document_source(registry, owner, sample(plan(1), "bob", "laptop"), kNow + 2);
    EXPECT_EQ(registry.sources.size(), 2u);
}

}  // namespace sources
}  // namespace
}  // namespace vantoril::document_sync
