// The input is what a provider's CLI prints for "--version". Checks: the version
// read from it is one of its words, less leading "v"s; every version that reads
// writes text that reads back the same; precedence is a strict order that
// ignores build metadata; the status labels name the versions.
#include <compare>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "providers/semver.h"
#include "providers/version_check.h"

namespace {

using namespace vantoril;
using namespace vantoril::providers;
using fuzz::check;

// The returned views point into `text`, so they hold only while its buffer lives. Text that is
// empty or all white space gives no words; " v1.2.0  ok" gives "v1.2.0" and "ok".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && base::is_ascii_white_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !base::is_ascii_white_space(text[end])) ++end;
        // `end` equals `at` only when trailing white space ran to the end of the text; without
        // this test an empty word would be added.
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Comparing 0 with an ordering swaps its sides: less becomes greater, greater becomes less, and
// equal stays equal.
std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

void check_version(const SemanticVersion& version) {
    auto again = parse_semantic_version(version.text());
    check(again.ok() && *again == version, "a version's text reads back the same");
    check(compare_precedence(version, version) == 0, "a version ranks equal to itself");
    SemanticVersion other_build = version;
    // The build always changes: an empty one becomes "b", any other becomes empty, so the two
    // versions differ in nothing else.
    other_build.build = version.build.empty() ? "b" : "";
    check(compare_precedence(version, other_build) == 0, "build metadata does not rank");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output = fuzz::as_text(data, size);
    // Holds the versions in the order they appear, as a separate reading of the output to hold
    // `read_installed_version` against.
    std::vector<SemanticVersion> versions;
    for (std::string_view word : words(output)) {
        while (!word.empty() && word.front() == 'v') word.remove_prefix(1);
        if (auto version = parse_semantic_version(word)) {
            check_version(*version);
            versions.push_back(std::move(*version));
        }
    }
    auto installed = read_installed_version(output);
    check(installed.ok() == !versions.empty(), "a version is read when a word is one");
    if (!installed.ok()) return 0;
    check(*installed == versions.front(), "the first version word is read");

    for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
        const auto order = compare_precedence(versions[i], versions[i + 1]);
        check(compare_precedence(versions[i + 1], versions[i]) == reversed(order), "precedence is antisymmetric");
        // Transitivity is tried only on three neighbours that strictly rise, such as 1.0.0, 1.1.0,
        // 2.0.0, where the first must also rank below the third.
        if (i + 2 < versions.size() && order < 0 && compare_precedence(versions[i + 1], versions[i + 2]) < 0)
            check(compare_precedence(versions[i], versions[i + 2]) < 0, "precedence is transitive");
    }

    // The last version found plays the latest release and the first the installed one. "1.0.0
    // 1.2.0" must offer an update; "1.2.0 1.0.0" or a single version must not.
    CliVersionCheck status{LatestRelease{versions.back(), {}}, *installed};
    const std::string label = version_status_label(status);
    check(label.find(installed->text()) != std::string::npos, "the label names the installed version");
    check(update_available(status) == (compare_precedence(versions.back(), *installed) > 0),
          "an update is offered only for a later version");
    // Cleared only now, because the checks above need an installed version in `status`.
    status.installed.reset();
    check(update_available(status) && version_status_label(status).find(versions.back().text()) != std::string::npos,
          "a missing CLI is offered the latest version");
    return 0;
}
