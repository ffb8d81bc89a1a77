/*
 * Exercises the installation of speech models against a loopback server that can be told to
 * misbehave. The ModelInstall fixture makes a fresh folder per test, starts the server and writes
 * a JSON source with the size and digest of the file it serves. The code under test finds that
 * source and its data folder through environment variables, so these must be set before any
 * install call. Tests then install through a dictation session and compare the exact error
 * sentence, the files left on disk, the requests the server recorded and, in places, the session
 * status. StreamingInstall swaps in a source with several small files, and the ModelCatalogue
 * tests use no server at all.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/sha256.h"
#include "features/dictation/engine.h"
#include "features/dictation/model.h"
#include "range_server.h"
#include "support/files.h"
#include "tiny_whisper_model.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;

// A private data folder, and a model source naming the loopback server.
class ModelInstall : public ::testing::Test {
protected:
    // Order matters here: the folders and environment come first, then the server, and only then
    // the source file, because write_source needs the server's address and certificate file.
    void SetUp() override {
        // The process id and test name keep test processes that run side by side out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("model-install-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a folder left by an earlier aborted run could carry the same
        // name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "server");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        server_ = std::make_unique<test::RangeServer>((root_ / "server").string());
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(server_->ok());
        model_ = model_bytes();
        server_->serve_file("/models/ggml-base.bin", model_);
        write_source(base::sha256_hex(model_), model_.size());
        // The folder below XDG_DATA_HOME where the installer must put its files. It is not created
        // here, so tests that plant files in it create it themselves, and others show that an
        // install copes without it.
        dir_ = root_ / "data" / "Brinmarsh" / "AgentQuarryden" / "data" / "dictation";
    }
    void TearDown() override {
        ::unsetenv("BRINMARSH_VOICE_MODEL_SOURCE");
        // The server goes before the folder it was given is deleted.
        server_.reset();
        fs::remove_all(root_);
    }
    // The model is built on first use and then shared by the tests of one process; each fixture
    // takes its own copy in model_.
    static const std::string& model_bytes() {
        static const std::string bytes = test::tiny_whisper_model();
        return bytes;
    }
    // Writes a source that offers one model named "base" and points the environment variable at
    // it. The size and digest are parameters, so what is promised can be set apart from what the
    // server sends.
    void write_source(const std::string& digest, std::uint64_t size) {
        const fs::path file = root_ / "source.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the variable names the file. The values are inserted without JSON escaping and
        // must not contain quotes or backslashes.
        std::ofstream(file) << R"({"base_url":")" << server_->url("/models") << R"(","ca_file":")"
                            << server_->ca_file() << R"(","models":[{"name":"base","size":)" << size
                            << R"(,"digest":")" << digest << R"("}]})";
        ::setenv("BRINMARSH_VOICE_MODEL_SOURCE", file.c_str(), 1);
    }
    // Names of the partial downloads still in the dictation folder. An empty result is what a
    // finished or failed install should leave behind.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        std::error_code e;
        // With an error code the iterator becomes the end iterator on failure, so a folder that
        // does not exist gives an empty list instead of an exception.
        for (const auto& entry : fs::directory_iterator(dir_, e))
            if (entry.path().extension() == ".part") names.push_back(entry.path().filename());
        return names;
    }
    fs::path root_, dir_;
    std::unique_ptr<test::RangeServer> server_;
    std::string model_;
};

TEST_F(ModelInstall, DownloadsInVerifiedRangesAndTheModelLoads) {
    auto session = make_dictation_session("installing", 1'800);
    // Guards the test itself: with a model that fits one chunk, the loop over the ranges below
    // would prove nothing about continuing.
    ASSERT_GT(model_.size(), kDownloadChunk);  // more than one range
    auto installed = install_whisper_model("base", *session);
    // gtest evaluates the streamed part only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(vantoril::test::read_file(dir_ / "ggml-base.bin"), model_);
    EXPECT_TRUE(leftovers().empty());
    // Each request continued where the previous range ended.
    std::uint64_t next = 0;
    // Range ends are inclusive. With a chunk of 4 and a model of 10 bytes the requests would be
    // 0-3, 4-7 and 8-9: the last end is min(8 + 4, 10) - 1 = 9, and next finishes at 10.
    for (const test::RangeRequest& r : server_->requests()) {
        ASSERT_TRUE(r.range);
        EXPECT_EQ(r.range->first, next);
        EXPECT_EQ(r.range->second, std::min<std::uint64_t>(next + kDownloadChunk, model_.size()) - 1);
        next = r.range->second + 1;
    }
    // Reaching exactly the size shows that no tail is missing; it also fails if the server saw no
    // request, since next would still be 0.
    EXPECT_EQ(next, model_.size());
    const DictationStatus status = session_status_snapshot(*session);
    // The installer leaves the state it was given in place and reports progress only through the
    // message.
    EXPECT_EQ(status.state, "installing");
    EXPECT_EQ(status.message, "Downloading speech model · 100%");

    const auto path = whisper_model_path("base");
    ASSERT_TRUE(path);
    const auto entry = find_whisper_model("base");
    ASSERT_TRUE(entry);
    // Checks the file on disk again, independently of the checks made during the download.
    ASSERT_TRUE(verify_model_file(*path, *entry, *session));
    test::limit_to_two_processors();
    // Matching bytes only prove a faithful copy; loading them proves that the path found by name
    // leads to a usable model.
    auto context = load_whisper_model(path->string());
    ASSERT_TRUE(context) << context.error();
}

TEST_F(ModelInstall, ADigestMismatchKeepsTheOldFileAndLeavesNoPart) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "ggml-base.bin") << "the old model";
    std::string corrupt = model_;
    // XOR with a non-zero mask always changes the byte, and the length stays the same. Size and
    // range checks therefore pass, and only the digest can tell the difference.
    corrupt[model_.size() / 2] ^= 0x40;
    server_->serve_file("/models/ggml-base.bin", corrupt);
    // The lambda holds its own copy of the damaged bytes and cuts each requested range from it, so
    // every answer is well formed.
    server_->script("/models/ggml-base.bin", [corrupt](const test::RangeRequest& r, int, const std::string&) {
        return std::optional(test::RangeServer::ranged(r, corrupt));
    });
    auto session = make_dictation_session("installing", 1'800);
    auto installed = install_whisper_model("base", *session);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Downloaded model failed integrity verification");
    // The old model survives because the new bytes are verified before they take its place.
    EXPECT_EQ(vantoril::test::read_file(dir_ / "ggml-base.bin"), "the old model");
    EXPECT_TRUE(leftovers().empty());
}

// Each case breaks one aspect of the server's answer and names the sentence the user must see.
// Whatever the fault, neither a partial file nor a model may remain.
TEST_F(ModelInstall, ServerFaultsStopTheInstallationSafely) {
    using test::RangeRequest;
    using test::RangeResponse;
    using test::RangeServer;
    // One fault: a label for failure messages, the script that answers the requests, and the
    // expected error.
    struct Case {
        const char* what;
        RangeServer::Script script;
        const char* sentence;
    };
    // The table keeps pointers into this string, so it must outlive the cases and stay unmodified.
    const std::string kRange = "Model server did not honor the verified byte range; installation stopped safely";
    const Case cases[] = {
        {"200 with the whole file to a first range",
         [](const RangeRequest&, int, const std::string& f) { return std::optional(RangeResponse{200, "", f}); },
         kRange.c_str()},
        {"an unknown total",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             // The body is still right; the asterisk, which HTTP allows for an unknown total, is
             // enough to have the answer refused.
             a.headers = "Content-Range: bytes 0-4194303/*\r\n";
             return std::optional(a);
         },
         kRange.c_str()},
        {"different spacing",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             // The total is right and the only oddity meant here is the second space after
             // "bytes": the header has to match as exact text.
             a.headers = "Content-Range: bytes  0-4194303/" + std::to_string(f.size()) + "\r\n";
             return std::optional(a);
         },
         kRange.c_str()},
        {"one byte more than the range",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             // The surplus byte has its own sentence, so the length of the body is checked apart
             // from the header.
             a.body += 'x';
             return std::optional(a);
         },
         "Model chunk exceeded its byte range"},
        {"one byte short",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             // The declared length is not set here, unlike in the next case. A complete but too
             // short body is "incomplete", whereas a body that breaks off before its declared
             // length is "interrupted".
             a.body.pop_back();
             return std::optional(a);
         },
         "Model download was incomplete; retry installation"},
        {"a body that ends before its declared length",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             // The full length must be noted before the body is halved, otherwise the answer would
             // be consistent and the connection would not seem cut.
             a.declared = a.body.size();
             a.body.resize(a.body.size() / 2);
             return std::optional(a);
         },
         "Model download interrupted; retry installation"},
        {"a right head whose body never comes",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             a.declared = a.body.size();
             a.body.clear();
             return std::optional(a);
         },
         "Model download interrupted; retry installation"},
        {"a wrong head whose body never comes",
         [](const RangeRequest& r, int, const std::string& f) {
             RangeResponse a = RangeServer::ranged(r, f);
             a.headers = "Content-Range: bytes 0-4194303/*\r\n";
             a.declared = a.body.size();
             // Together with the previous case this shows that the head is judged first: a wrong
             // header gives the range sentence even though the body is missing as well.
             a.body.clear();
             return std::optional(a);
         },
         kRange.c_str()},
        {"a server error on the second range",
         [](const RangeRequest&, int n, const std::string&) {
             // Requests are counted from 0, so n == 1 is the second one. An empty optional leaves
             // the answer to the server's normal file serving, so the first range succeeds and a
             // partial file has to be cleaned up.
             return n == 1 ? std::optional(RangeResponse{503, "", "busy"}) : std::nullopt;
         },
         "Model download failed or timed out; retry installation"},
        {"a redirect to http",
         [](const RangeRequest&, int, const std::string&) {
             return std::optional(RangeResponse{302, "Location: http://127.0.0.1:1/x\r\n", ""});
         },
         "Model download failed or timed out; retry installation"},
    };
    for (const Case& c : cases) {
        // The server is shared by all cases, so the previous script is dropped before the next one
        // is set.
        server_->clear_scripts();
        server_->script("/models/ggml-base.bin", c.script);
        auto session = make_dictation_session("installing", 1'800);
        auto installed = install_whisper_model("base", *session);
        ASSERT_FALSE(installed) << c.what;
        EXPECT_EQ(installed.error(), c.sentence) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
        // Holds across cases because none of them may install anything; a model left by one would
        // make the following ones fail here too.
        EXPECT_FALSE(fs::exists(dir_ / "ggml-base.bin")) << c.what;
    }
}

// Tests the redirect rule alone, without a server. Seven earlier addresses are accepted and eight
// are refused; the next test shows the same limit over real requests.
TEST_F(ModelInstall, EightRedirectsInARowAreTooMany) {
    EXPECT_TRUE(model_redirect_policy("https://a/b", std::vector<std::string>(7, "https://x")));
    auto refused = model_redirect_policy("https://a/b", std::vector<std::string>(8, "https://x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsafe model redirect");
    // An http target is refused even with no earlier redirects, so the scheme is checked
    // separately from the count.
    EXPECT_FALSE(model_redirect_policy("http://a/b", {}));
}

TEST_F(ModelInstall, SevenRedirectsInARowAreFollowedAndAnEighthIsNot) {
    for (const int redirects : {7, 8}) {
        // Shared because the script is copied into the server while the test reads the same
        // counter afterwards.
        auto calls = std::make_shared<int>(0);
        server_->clear_scripts();
        // With 7 redirects, calls 0 to 6 redirect and call 7 delivers the range, then call 8
        // starts the next chain. With 8, calls 0 to 7 redirect and the client gives up before the
        // call that would deliver.
        server_->script("/models/ggml-base.bin", [this, redirects, calls](const test::RangeRequest& r, int, const std::string& f) {
            // Every range request starts its own chain of redirects back to the file.
            if ((*calls)++ % (redirects + 1) < redirects)
                return std::optional(test::RangeResponse{302, "Location: " + server_->url("/models/ggml-base.bin") + "\r\n", ""});
            return std::optional(test::RangeServer::ranged(r, f));
        });
        // Removes the model installed by the first pass, so the second starts from an empty state.
        fs::remove_all(dir_);
        auto session = make_dictation_session("installing", 1'800);
        auto installed = install_whisper_model("base", *session);
        if (redirects == 7) {
            ASSERT_TRUE(installed) << installed.error();
            EXPECT_EQ(vantoril::test::read_file(dir_ / "ggml-base.bin"), model_);
        } else {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error(), "Model download failed or timed out; retry installation");
            EXPECT_EQ(*calls, 8) << "the first request and seven redirects followed, the eighth refused";
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ModelInstall, CancellingDuringTheDownloadEndsItWithCancelled) {
    auto session = make_dictation_session("installing", 1'800);
    server_->script("/models/ggml-base.bin", [session](const test::RangeRequest& r, int n, const std::string& f) {
        // Cancels from the server's side while the install call below is still waiting. The answer
        // itself stays correct, so the cancellation is the only reason left for the download to
        // end.
        if (n == 1) cancel_dictation_session(*session);
        return std::optional(test::RangeServer::ranged(r, f));
    });
    auto installed = install_whisper_model("base", *session);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Cancelled");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ModelInstall, AStalePartialDownloadIsRemoved) {
    fs::create_directories(dir_);
    // Nobody holds a lock on this file, which marks it as abandoned; the next test has the same
    // kind of file with a lock.
    std::ofstream(dir_ / "download-abc123.part") << "left by a crash";
    auto session = make_dictation_session("installing", 1'800);
    ASSERT_TRUE(install_whisper_model("base", *session));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ModelInstall, AnotherDownloadInProgressIsLeftAlone) {
    fs::create_directories(dir_);
    const fs::path running = dir_ / "download-run123.part";
    std::ofstream(running) << "half of a model";
    const int fd = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file description, so it also conflicts with another open
    // of the file in the same process. That lets the test play a second installer. It must be held
    // until the install has returned.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto session = make_dictation_session("installing", 1'800);
    auto installed = install_whisper_model("base", *session);
    ::close(fd);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(vantoril::test::read_file(running), "half of a model");
    // The installer's own partial file is gone and only the locked one remains.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"download-run123.part"});
}

// The four streaming files, small here, named by the source with their digests.
class StreamingInstall : public ModelInstall {
protected:
    void SetUp() override {
        // The base fixture must run first: it starts the server and sets root_. The source it
        // writes is replaced below by pointing the same variable at another file.
        ModelInstall::SetUp();
        const ModelSource built_in = built_in_model_source();
        std::ostringstream models;
        // Names and order come from the built-in source, while the contents are made up. For
        // "tokens.txt" the content is "content of tokens.txt", 21 bytes, and the source states
        // that size and its digest.
        for (const ModelFile& f : built_in.streaming) {
            const std::string bytes = "content of " + f.name;
            files_.emplace_back(f.name, bytes);
            server_->serve_file("/models/" + f.name, bytes);
            // The write position is 0 only before the first entry, so commas appear only between
            // entries.
            models << (models.tellp() > 0 ? "," : "") << R"({"name":")" << f.name << R"(","size":)" << bytes.size()
                   << R"(,"digest":")" << base::sha256_hex(bytes) << R"("})";
        }
        const fs::path file = root_ / "streaming-source.json";
        std::ofstream(file) << R"({"base_url":")" << server_->url("/models") << R"(","ca_file":")"
                            << server_->ca_file() << R"(","models":[)" << models.str() << "]}";
        ::setenv("BRINMARSH_VOICE_MODEL_SOURCE", file.c_str(), 1);
    }
    // Name and content of each file in the order of the built-in source; tests pick entries by
    // position.
    std::vector<std::pair<std::string, std::string>> files_;
};

// Walks one folder through four installs: empty, damaged without checking, damaged with checking,
// and repaired. The later steps rely on the files left by the earlier ones.
TEST_F(StreamingInstall, MissingFilesAreFetchedInOrderAndPresentOnesVerifiedOnlyWhenAsked) {
    auto session = make_dictation_session("installing", 1'800);
    ASSERT_TRUE(install_streaming_model(*session, false));
    std::vector<std::string> asked;
    for (const test::RangeRequest& r : server_->requests()) {
        asked.push_back(r.path);
        // Each file fits one range: bytes=0-(size-1).
        ASSERT_TRUE(r.range);
        EXPECT_EQ(r.range->first, 0u);
    }
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : files_) {
        expected.push_back("/models/" + name);
        EXPECT_EQ(test::read_file(dir_ / name), bytes) << name;
    }
    // Comparing whole lists proves both the order and that each file took exactly one request.
    EXPECT_EQ(asked, expected);
    EXPECT_TRUE(leftovers().empty());

    // All present, flag clear: nothing fetched, nothing hashed, even a damaged file.
    std::ofstream(dir_ / files_[1].first) << "damaged";
    // The server's record keeps growing, so later steps compare against this count to show that
    // nothing was fetched.
    const std::size_t before = server_->requests().size();
    auto quiet = make_dictation_session("installing", 1'800);
    ASSERT_TRUE(install_streaming_model(*quiet, false));
    EXPECT_EQ(server_->requests().size(), before);
    EXPECT_NE(session_status_snapshot(*quiet).state, "verifying");

    // Flag set: every file is hashed; the damaged one is reported, not fetched again.
    auto checked = make_dictation_session("installing", 1'800);
    auto verified = install_streaming_model(*checked, true);
    ASSERT_FALSE(verified);
    // "damaged" has 7 bytes, fewer than the entry promises, which gives the sentence for a wrong
    // size rather than the one for a wrong digest.
    EXPECT_EQ(verified.error(), "Model is incomplete. Reinstall it from Voice settings");
    EXPECT_EQ(server_->requests().size(), before);
    EXPECT_EQ(session_status_snapshot(*checked).state, "verifying");
    EXPECT_EQ(test::read_file(dir_ / files_[1].first), "damaged");

    // Opening the stream truncates the file, so the original content replaces the damaged one
    // completely.
    std::ofstream(dir_ / files_[1].first) << files_[1].second;
    auto repaired = make_dictation_session("installing", 1'800);
    ASSERT_TRUE(install_streaming_model(*repaired, true));
    EXPECT_EQ(session_status_snapshot(*repaired).state, "verifying");
    EXPECT_EQ(server_->requests().size(), before);
}

// A plain 200 is acceptable here because the whole file fits the first range. For the larger model
// in ServerFaultsStopTheInstallationSafely the same answer is an error.
TEST_F(StreamingInstall, ASmallFileMayComeWholeWith200OrAsItsExactRange) {
    const auto& [name, bytes] = files_.back();
    const std::string path = "/models/" + name;
    // For the 21 bytes of "tokens.txt" this reads "bytes 0-20/21", as the end is inclusive.
    const std::string exact = "Content-Range: bytes 0-" + std::to_string(bytes.size() - 1) + "/" +
                              std::to_string(bytes.size()) + "\r\n";
    struct Case {
        const char* what;
        test::RangeServer::Script script;
    };
    const Case cases[] = {
        {"200 with the whole file",
         [](const test::RangeRequest&, int, const std::string& f) { return std::optional(test::RangeResponse{200, "", f}); }},
        {"206 with its exact range",
         [exact](const test::RangeRequest&, int, const std::string& f) {
             return std::optional(test::RangeResponse{206, exact, f});
         }},
    };
    for (const Case& c : cases) {
        // Files already present are not fetched again, so without this the second case would never
        // reach its script.
        fs::remove_all(dir_);
        server_->clear_scripts();
        server_->script(path, c.script);
        auto session = make_dictation_session("installing", 1'800);
        auto installed = install_streaming_model(*session, false);
        ASSERT_TRUE(installed) << c.what << ": " << installed.error();
        EXPECT_EQ(test::read_file(dir_ / name), bytes) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
    }
}

TEST_F(ModelInstall, ADictationDirectoryThatIsALinkIsRefused) {
    fs::create_directories(root_ / "elsewhere");
    // Only the parent is created, leaving the last path component free to become the link.
    fs::create_directories(dir_.parent_path());
    fs::create_directory_symlink(root_ / "elsewhere", dir_);
    auto prepared = prepare_dictation_directory();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "Model directory must not be a symlink");
    auto session = make_dictation_session("installing", 1'800);
    auto installed = install_whisper_model("base", *session);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Model directory must not be a symlink");
    // Nothing was written through the link, and the next check shows that the refusal came before
    // any request.
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ModelInstall, VerificationOfAnInstalledFile) {
    // Ten bytes are enough, since verification takes size and digest from the entry it is handed
    // and not from the source.
    const ModelFile entry{"base", base::sha256_hex("0123456789"), 10};
    fs::create_directories(dir_);
    // Each case prepares the file in its own way; make gets the path that is verified afterwards.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* sentence;  // nullptr: verified
    };
    const Case cases[] = {
        {"the right file", [](const fs::path& p) { std::ofstream(p) << "0123456789"; }, nullptr},
        {"absent", [](const fs::path&) {}, "Model not installed. Open Voice settings and install the selected model"},
        {"one byte longer", [](const fs::path& p) { std::ofstream(p) << "0123456789x"; },
         "Model is incomplete. Reinstall it from Voice settings"},
        {"one byte changed", [](const fs::path& p) { std::ofstream(p) << "0123456780"; },
         "Model integrity check failed; the file was not activated"},
        {"a symbolic link to the right file",
         [this](const fs::path& p) {
             // The target has the right content, so the refusal can only come from the path being
             // a link.
             std::ofstream(root_ / "real") << "0123456789";
             fs::create_symlink(root_ / "real", p);
         },
         "Model is incomplete. Reinstall it from Voice settings"},
    };
    for (const Case& c : cases) {
        const fs::path p = dir_ / "ggml-base.bin";
        // remove accepts a missing file, and on a link it deletes the link and not its target,
        // which is why "real" is removed separately.
        fs::remove(p);
        fs::remove(root_ / "real");
        c.make(p);
        auto session = make_dictation_session("verifying", kNoLimit);
        auto r = verify_model_file(p, entry, *session);
        if (c.sentence) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.sentence) << c.what;
        } else {
            EXPECT_TRUE(r) << c.what << ": " << r.error();
        }
    }
}

TEST(ModelCatalogue, TheBuiltInCatalogueNamesThePublishedFilesAtTheirPinnedRevisions) {
    ::unsetenv("BRINMARSH_VOICE_MODEL_SOURCE");
    // Near misses: names must match exactly, including case and the suffix of
    // "large-v3-turbo-q8_0", and an empty name does not fall back to a default.
    for (const char* id : {"Base", "large-v3-turbo", ""}) {
        auto found = find_whisper_model(id);
        ASSERT_FALSE(found) << id;
        EXPECT_EQ(found.error(), "Unsupported multilingual model");
    }
    const ModelSource source = built_in_model_source();
    EXPECT_EQ(source.whisper_base,
              "https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1");
    EXPECT_EQ(source.streaming_base,
              "https://huggingface.co/csukuangfj/sherpa-onnx-streaming-zipformer-en-2023-06-26/resolve/"
              "672fbf1b30579d6585301139bb363f42a0ad4a24");
    // A second copy of the catalogue's values. Changing a model or revision there means changing
    // it here too, so a pinned digest cannot change unnoticed.
    const struct {
        const char* name;
        std::uint64_t size;
        const char* digest;
    } whisper[] = {
        {"base", 147'951'465, "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"},
        {"small", 487'601'967, "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
        {"large-v3-turbo-q8_0", 874'188'075, "317eb69c11673c9de1e1f0d459b253999804ec71ac4c23c17ecf5fbe24e259a1"},
    }, streaming[] = {
        {"encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx", 71'083'163,
         "563fde436d16cf7607cf408cd6b30909819d03162652ef389c2450ced3f45ac1"},
        {"decoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx", 1'307'236,
         "98da299f471e38bb4e1a8df579b8cc9122d6039576a77e357b3c60f17dd83b02"},
        {"joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx", 259'335,
         "d944208d660d67c8d72cd2acaeac971fa5ceb8c80e76c1968148846fedd6e297"},
        {"tokens.txt", 5'048, "49e3c2646595fd907228b3c6787069658f67b17377c60aeb8619c4551b2316fb"},
    };
    // Must be fatal: the loop indexes the source by the length of this table and would read past
    // the end of a shorter list.
    ASSERT_EQ(source.whisper.size(), std::size(whisper));
    for (std::size_t i = 0; i < std::size(whisper); ++i) {
        EXPECT_EQ(source.whisper[i].name, whisper[i].name);
        EXPECT_EQ(source.whisper[i].size, whisper[i].size) << whisper[i].name;
        // A missing digest becomes an empty string, which fails the comparison instead of being
        // dereferenced.
        EXPECT_EQ(source.whisper[i].digest.value_or(""), whisper[i].digest) << whisper[i].name;
        // Looking the model up by name must lead to the same entry as walking the list.
        auto found = find_whisper_model(whisper[i].name);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->digest.value_or(""), whisper[i].digest);
    }
    ASSERT_EQ(source.streaming.size(), std::size(streaming));  // in the order they are handled
    for (std::size_t i = 0; i < std::size(streaming); ++i) {
        EXPECT_EQ(source.streaming[i].name, streaming[i].name);
        EXPECT_EQ(source.streaming[i].size, streaming[i].size) << streaming[i].name;
        EXPECT_EQ(source.streaming[i].digest.value_or(""), streaming[i].digest) << streaming[i].name;
    }
}

// Size and address are given, only the digest is absent. The error names the digest rather than a
// failed download, so the entry is refused before the address matters.
TEST(ModelCatalogue, AnEntryWithoutADigestIsNeverDownloaded) {
    auto session = make_dictation_session("installing", 1'800);
    const ModelFile unknown{"base", std::nullopt, 147'951'465};
    auto refused = download_verified_model(unknown, "https://127.0.0.1:1/none", "/tmp/none/ggml-base.bin", *session);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "This speech model is unavailable in this build; its verified digest is unknown");
}

}  // namespace
}  // namespace vantoril::dictation
