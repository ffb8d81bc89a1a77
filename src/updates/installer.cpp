/*
 * Fetches a release's installer into a new cache folder and later starts it, comparing size and
 * SHA-256 both times. The download streams the body through a sink that counts, hashes and writes
 * each chunk, and gives the file its final name once the totals match the release. The returned
 * path, size and digest are what the launch step needs to repeat the comparison, so the two steps
 * share no other state. Failures come back as Result errors, and a failed download takes its
 * folder with it.
 */
#include "updates/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/detached_launch.h"
#include "platform/unique_fd.h"
#include "updates/http.h"

namespace vantoril::updates {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderPrefix = "verified-";
constexpr const char* kPartialSuffix = ".partial";

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
    void add(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
    // Finalising ends the context's use: call it once, after the last add().
    std::array<std::uint8_t, 32> finish() {
        std::array<std::uint8_t, 32> out{};
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_.get(), out.data(), &n);
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

std::string os_error() { return std::strerror(errno); }

// mkdir both tests and claims the name, so two runs cannot end up with the same folder. A taken
// name leads to another draw, up to 16 times; any other error ends the search at once.
Result<fs::path> make_download_folder(const fs::path& cache) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = kFolderPrefix;
        // sizeof counts the closing NUL: 63 - 1 = 62 characters, so the index runs from 0 to 61.
        for (int i = 0; i < 6; ++i) name += kAlphabet[random() % (sizeof kAlphabet - 1)];
        const fs::path folder = cache / name;
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) return fail(os_error());
    }
    return fail(std::strerror(EEXIST));
}

// Earlier download folders and partial files left by an interrupted download.
void remove_earlier_downloads(const fs::path& cache) {
    std::error_code ec;
    // With the error code given, a cache folder that cannot be opened yields an empty range and
    // nothing is removed.
    for (const fs::directory_entry& entry : fs::directory_iterator(cache, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kFolderPrefix) || name.ends_with(kPartialSuffix)) fs::remove_all(entry.path(), ec);
    }
}

// The sink's lambdas capture this function's locals by reference, so they may be called only while
// get_stream runs.
Result<VerifiedInstaller> download_into(const fs::path& folder, const Asset& asset, const UpdateSite& site) {
    HttpClient client = VANTORIL_TRY(HttpClient::create(site));
    VANTORIL_TRY(check_update_address(asset.url, site));
    const fs::path partial = folder / (std::string(kInstallerName) + kPartialSuffix);
    platform::UniqueFd file;
    Sha256 digest;
    std::uint64_t total = 0;
    HttpClient::Sink sink{
        [&](std::optional<std::uint64_t> declared) -> Result<void> {
            // A wrong declared length ends the transfer before a file exists. An undeclared one
            // passes, and the byte count decides instead.
            if (declared && *declared != asset.size) return fail("Installer size mismatch");
            // O_EXCL refuses a name that already exists, a symlink included. The mode carries the
            // execute bit because rename keeps it and the installer is run later.
            file.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
            if (!file.valid()) return fail(os_error());
            return {};
        },
        [&](std::string_view chunk) -> Result<void> {
            total += chunk.size();
            // Counted before hashing and writing, so the file never outgrows the asset: with size
            // 100 and 96 bytes stored, a chunk of 8 makes 104 and is refused unwritten.
            if (total > asset.size) return fail("Installer exceeded expected size");
            digest.add(chunk);
            // write may take only part of a chunk; the loop goes on with the rest.
            while (!chunk.empty()) {
                const ssize_t n = ::write(file.get(), chunk.data(), chunk.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return fail(os_error());
                }
                chunk.remove_prefix(static_cast<std::size_t>(n));
            }
            return {};
        }};
    VANTORIL_TRY(client.get_stream(asset.url, kRequestTimeout, sink));
    // The data is flushed to disk before the rename gives it the final name. If no file was opened
    // there is no errno to report, and the checks below decide.
    if (!file.valid() || ::fsync(file.get()) != 0) {
        if (file.valid()) return fail(os_error());
    }
    if (total != asset.size) return fail("Installer integrity verification failed");
    const std::vector<std::uint8_t> expected = VANTORIL_TRY(decode_hex_digest(asset.sha256));
    const std::array<std::uint8_t, 32> got = digest.finish();
    // The lengths are compared first because std::equal reads 32 bytes from `expected`.
    if (expected.size() != got.size() || !std::equal(got.begin(), got.end(), expected.begin()))
        return fail("Installer integrity verification failed");
    // Closed before the installer can be started, since Linux refuses to execute a file that is
    // open for writing. A late write error can also surface here.
    if (::close(file.release()) != 0) return fail(os_error());
    const fs::path installer = folder / kInstallerName;
    if (::rename(partial.c_str(), installer.c_str()) != 0) return fail(os_error());
    return VerifiedInstaller{installer, asset.size, got};
}

}  // namespace

std::optional<fs::path> user_cache_folder() {
    // Only absolute paths count: an empty or relative XDG_CACHE_HOME falls through to HOME.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".cache";
    return std::nullopt;
}

Result<VerifiedInstaller> download_update_installer(const Release& release, const UpdateSite& site,
                                                    const std::optional<fs::path>& cache_folder) {
    const Asset* asset = platform_asset(release);
    if (!asset) return fail("This platform is not supported");
    if (!cache_folder) return fail("Cannot locate update cache");
    const fs::path cache = *cache_folder / kUpdateCacheFolder;
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) return fail(ec.message());
    ::chmod(cache.c_str(), 0700);
    // Must come before the new folder is made, whose name has the prefix that is removed here.
    remove_earlier_downloads(cache);
    const fs::path folder = VANTORIL_TRY(make_download_folder(cache));
    auto result = download_into(folder, *asset, site);
    if (!result) fs::remove_all(folder, ec);
    return result;
}

Result<void> launch_verified_installer(const VerifiedInstaller& installer) {
    const std::string refused = "Installer integrity verification failed";
    // Not waiting on a FIFO put in its place; fstat refuses it below.
    platform::UniqueFd fd(::open(installer.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return fail("Could not start installer: " + os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != installer.size)
        return fail(refused);
    // The digest is taken through the descriptor that is then executed.
    Sha256 digest;
    std::string buffer(kChunkSize, '\0');
    std::uint64_t total = 0;
    while (true) {
        // pread takes its own offset, so the descriptor's file position is still at the start when
        // it is handed on.
        const ssize_t n = ::pread(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Could not start installer: " + os_error());
        }
        if (n == 0) break;
        digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        total += static_cast<std::uint64_t>(n);
    }
    // The bytes read are counted again because the file may have changed length since fstat.
    if (total != installer.size || digest.finish() != installer.sha256) return fail(refused);
    auto started = platform::launch_detached_fd(fd.get(), installer.path.string(), {"/SP-", "/NORESTART"});
    if (!started) return fail("Could not start installer: " + started.error());
    return {};
}

}  // namespace vantoril::updates
