/*
 * Runs the update path end to end: a signed feed is published on a loopback HTTPS server, checked
 * into a Release, its installer downloaded into a cache folder, and the result started as a real
 * process. The fixture's site names the server's certificate file and the signer's public key, so
 * a test publishes first, then checks, downloads and launches. The installer is a shell script
 * that leaves files beside its note, and those files show whether, and how often, it ran. Refused
 * downloads are judged by their error text and by the folders left in the cache.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/sha256.h"
#include "https_server.h"
#include "platform/job.h"
#include "signing.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "updates/feed.h"
#include "updates/installer.h"

namespace vantoril::updates {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::Route;

// The installer stand-in: adds a line to its runs, notes its pid, session,
// parent and arguments, then lingers a little.
std::string stand_in(const fs::path& note) {
    // The note is written under a .tmp name and then renamed, so a test that sees it exist reads a
    // whole line. The .runs file gets one line per start, before anything else, and .done appears
    // only after the sleep. Field 6 of /proc/PID/stat is the session id.
    return "#!/bin/sh\n"
           "echo $$ >> '" + note.string() + ".runs'\n"
           "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $PPID $*\" > '" + note.string() + ".tmp'\n"
           "mv '" + note.string() + ".tmp' '" + note.string() + "'\n"
           "sleep 1\n"
           "touch '" + note.string() + ".done'\n";
}

struct UpdateServerFixture : ::testing::Test {
    // The order of these members matters: the server is given tmp's folder to write into, and
    // installer is built from note. Moving either one up would read a member that is not
    // constructed yet.
    test::TempDir tmp;
    HttpsServer server{tmp.path()};
    test::FeedSigner signer;
    UpdateSite site;
    fs::path cache = fs::path(tmp.path()) / "cache";
    fs::path note = fs::path(tmp.path()) / "installer-ran";
    std::string installer = stand_in(note);

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "openssl is needed for the loopback HTTPS server";
        site.host = "localhost";
        site.port = server.port();
        site.public_key = signer.public_key();
        site.ca_file = server.ca_file();
        // Gives the name its address directly, as host:port:address, so the test does not depend
        // on how the machine looks up localhost.
        site.resolve = {"localhost:" + std::to_string(server.port()) + ":127.0.0.1"};
    }
    // The query belongs to the path under which the route is set. Routes are found by exact
    // string, so a test must set "/downloads/setup?build=7" in full or the download gets a 404.
    std::string release_payload(const std::string& version, const std::string& sha, std::uint64_t size) {
        return R"({"version":")" + version + R"(","notes":"Sturdier ropes.","assets":{"linux-x86_64":{"url":")" +
               site.origin() + R"(/downloads/setup?build=7","sha256":")" + sha + R"(","size":)" + std::to_string(size) + "}}}";
    }
    // The signature covers the payload as it is before quoting; the envelope then escapes it into
    // a JSON string, which a reader must undo before verifying.
    void publish(const std::string& payload) { server.set(kFeedPath, {200, test::envelope(payload, signer.sign_hex(payload))}); }
    // Returns an empty Release when the check fails or finds no update. It uses EXPECT because
    // ASSERT returns without a value and cannot be used in a function that returns one.
    Release checked_release() {
        auto outcome = check_for_update(site);
        EXPECT_TRUE(outcome) << outcome.error();
        if (!outcome || !std::holds_alternative<Release>(*outcome)) return {};
        return std::get<Release>(*outcome);
    }
    std::vector<std::string> download_folders() {
        std::vector<std::string> out;
        // A directory_iterator on a missing folder throws, so a cache that was never created
        // counts as empty.
        if (!fs::exists(cache / kUpdateCacheFolder)) return out;
        for (auto& e : fs::directory_iterator(cache / kUpdateCacheFolder)) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(UpdateServerFixture, GoodFeedDownloadsAndLaunchesTheInstallerDetached) {
    publish(release_payload("0.2.0", base::sha256_hex(installer), installer.size()));
    server.set("/downloads/setup?build=7", {200, installer});
    const Release release = checked_release();
    ASSERT_EQ(release.version, "0.2.0");

    auto downloaded = download_update_installer(release, site, cache);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(downloaded->path.filename(), kInstallerName);
    EXPECT_TRUE(downloaded->path.parent_path().filename().string().starts_with("verified-"));
    struct stat st {};
    ASSERT_EQ(::stat(downloaded->path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the download folder is the owner's alone";
    EXPECT_EQ(test::read_file(downloaded->path), installer);

    // A job of this program exists, so orphans are reparented here.
    auto job = platform::Job::create();
    ASSERT_TRUE(job) << job.error();
    ASSERT_TRUE(launch_verified_installer(*downloaded));
    (void)test::wait_until([&] { return fs::exists(note); }, std::chrono::seconds(20));
    const std::string ran = test::read_file(note);
    ASSERT_FALSE(ran.empty()) << "the installer stand-in did not run";
    std::istringstream words(ran);
    long pid = 0, session = 0, parent = 0;
    std::string a, b;
    // The script writes "pid session parent arguments" parted by blanks, so the first two
    // arguments land in a and b.
    words >> pid >> session >> parent >> a >> b;
    EXPECT_EQ(pid, session) << "the installer leads its own session";
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
    // Its parent may be this program by now: the middle process that started it
    // exits at once, and a subreaper takes its orphans. Leading its own session
    // is what keeps it apart from this program's jobs.
    (void)parent;
    EXPECT_EQ(a, "/SP-");
    EXPECT_EQ(b, "/NORESTART");

    // Closing a job of this program leaves the installer running.
    ASSERT_TRUE(job->stop_process_job());
    // The note appears before the script's one-second sleep and .done after it, so .done shows
    // that the script lived on past the stop of the job.
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(note.string() + ".done"); }, std::chrono::seconds(20)))
        << "the installer was ended with a job of this program";

    // A second download replaces the first folder.
    auto again = download_update_installer(release, site, cache);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(download_folders().size(), 1u);
}

// One feed and one release serve all the cases; only the answer at the download path changes. Each
// case must also leave no folder behind, so a failed download cannot be taken for a verified one
// later.
TEST_F(UpdateServerFixture, BadDownloadsAreRefusedAndLeaveNothing) {
    const std::string sha = base::sha256_hex(installer);
    struct Case {
        std::string name;
        Route route;
        std::string error;
    };
    std::string wrong = installer;
    // The final line break becomes an X: the length stays right, and only the digest can tell the
    // difference.
    wrong.back() = 'X';
    // A Route lists status, body, declared length and whether the length header is left out.
    // Without the header, a body that is too long is noticed only as it arrives, and one that is
    // too short only by its digest. With the header, the extra byte is a size mismatch. The
    // redirect has an empty body, so its length of 0 is what differs from the release's size.
    const std::vector<Case> cases = {
        {"one byte longer", {200, installer + "x", std::nullopt, true}, "Installer exceeded expected size"},
        {"one byte shorter", {200, installer.substr(1), std::nullopt, true}, "Installer integrity verification failed"},
        {"declared length differs", {200, installer + "x"}, "Installer size mismatch"},
        {"wrong digest", {200, wrong}, "Installer integrity verification failed"},
        {"redirect not followed", {302, "", std::nullopt, false, "Location: /downloads/elsewhere\r\n"}, "Installer size mismatch"},
        {"server error", {500, "oops"}, "HTTP status 500"},
    };
    publish(release_payload("0.2.0", sha, installer.size()));
    const Release release = checked_release();
    for (const Case& c : cases) {
        server.set("/downloads/setup?build=7", c.route);
        auto downloaded = download_update_installer(release, site, cache);
        ASSERT_FALSE(downloaded) << c.name;
        EXPECT_EQ(downloaded.error(), c.error) << c.name;
        EXPECT_TRUE(download_folders().empty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(note));
}

TEST_F(UpdateServerFixture, SwappedInstallerIsNotStarted) {
    publish(release_payload("0.2.0", base::sha256_hex(installer), installer.size()));
    server.set("/downloads/setup?build=7", {200, installer});
    auto downloaded = download_update_installer(checked_release(), site, cache);
    ASSERT_TRUE(downloaded) << downloaded.error();

    struct Case {
        std::string name, content;
    };
    std::string same_size = installer;
    // Seven characters replace seven, so the size check passes and the digest has to catch the
    // change.
    same_size.replace(same_size.find("sleep 1"), 7, "sleep 2");
    for (const Case& c : std::vector<Case>{{"same size, other bytes", same_size}, {"other size", installer + "\n"}}) {
        const fs::path swap = downloaded->path.string() + ".swap";
        test::write_file(swap, c.content);
        // The swapped file is made executable, so a refusal cannot come from a missing execute
        // permission.
        fs::permissions(swap, fs::perms::owner_all);
        // The rename puts a different file at the path that was verified, which the launch has to
        // notice by checking again.
        fs::rename(swap, downloaded->path);
        auto launched = launch_verified_installer(*downloaded);
        ASSERT_FALSE(launched) << c.name;
        EXPECT_EQ(launched.error(), "Installer integrity verification failed") << c.name;
    }
    EXPECT_FALSE(fs::exists(note));
    // The verified bytes put back start once: by the end of that run, which
    // lingers a second, a swapped one started before it would have noted itself.
    const fs::path swap = downloaded->path.string() + ".swap";
    test::write_file(swap, installer);
    fs::permissions(swap, fs::perms::owner_all);
    fs::rename(swap, downloaded->path);
    ASSERT_TRUE(launch_verified_installer(*downloaded));
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(note.string() + ".done"); }, std::chrono::seconds(20)));
    const std::string runs = test::read_file(note.string() + ".runs");
    // Each start adds one line to .runs, so a count of 1 means that neither swapped file ran.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
}

TEST_F(UpdateServerFixture, FeedFailuresOverTheNetwork) {
    // No feed published: the server's 404.
    auto missing = check_for_update(site);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "HTTP status 404");

    // A feed served by another certificate authority is not trusted.
    UpdateSite untrusting = site;
    untrusting.ca_file = (fs::path(tmp.path()) / "none.pem").string();
    test::write_file(untrusting.ca_file, "");
    // A signed feed is in place, so the refusal below is not the 404 seen above.
    publish(release_payload("0.2.0", std::string(64, 'a'), 1));
    EXPECT_FALSE(check_for_update(untrusting));

    // A feed of 65,537 bytes.
    server.set(kFeedPath, {200, std::string(kFeedLimit + 1, ' ')});
    // Blanks are not a manifest either; the error about size shows that the length is judged
    // before the text is parsed.
    auto large = check_for_update(site);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), "Update manifest is too large");
}

// The first call has a cache but no asset for this platform, the second an asset but no cache, so
// each error has a single cause. Neither call needs a server.
TEST(UpdateDownload, WithoutPlatformAssetOrCache) {
    Release r;
    r.version = "0.2.0";
    EXPECT_EQ(download_update_installer(r, {}, std::filesystem::path("/tmp")).error(), "This platform is not supported");
    r.assets["linux-x86_64"] = {"https://x/downloads/a", std::string(64, 'a'), 1};
    EXPECT_EQ(download_update_installer(r, {}, std::nullopt).error(), "Cannot locate update cache");
}

}  // namespace
}  // namespace vantoril::updates
