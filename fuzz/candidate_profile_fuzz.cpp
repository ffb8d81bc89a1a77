// The input is a candidate profile's profile.json ("@ROOT@" stands for the
// profile's folder), read as the program reads it when started on that profile:
// the profile opened, its identity read and checked against its folder. Checks:
// an identity that reads writes back the same; an opened profile has a 32-digit
// lower-case hexadecimal id, its own folder as root and its three folders.
#include <sys/stat.h>

#include "fuzz_support.h"
#include "storage/profile.h"
#include "storage/profile_identity.h"

using namespace vantoril;
using namespace vantoril::storage;
namespace fs = std::filesystem;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = [] {
        const fs::path folder = fuzz::scratch_folder() / "profile";
        check(::mkdir(folder.c_str(), 0700) == 0, "the profile folder is made");
        return fs::canonical(folder);
    }();
    const std::string bytes = fuzz::replace_all(fuzz::as_text(data, size), "@ROOT@", root.string());

    if (auto identity = read_identity(bytes)) {
        if (auto text = write_identity(*identity)) {
            auto again = read_identity(*text);
            check(again.ok() && *again == *identity, "an identity writes back the same");
        }
    }

    fuzz::write_file(root / "profile.json", bytes);
    auto profile = open_candidate_profile(root.string());
    if (!profile) return 0;
    check(profile->id.size() == 32 && profile->id.find_first_not_of("0123456789abcdef") == std::string::npos,
          "an id is 32 lower-case hexadecimal digits");
    check(profile->root == root, "the root is the profile's own folder");
    for (const char* sub : {"config", "data", "scratch"}) check(fs::is_directory(root / sub), "the profile's folders");
    return 0;
}
