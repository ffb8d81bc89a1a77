// The input is what git prints for the changes panel, read each way the program
// reads it: `git status --porcelain=v1 -z` records, a file's diff (or untracked
// preview) laid out side by side, and the listing's JSON as a host sends it to a
// viewer. Checks: each record is a two-character status and a UTF-8 path (with
// its source for a rename or copy), and a listing of them writes JSON that reads
// back the same; every side-by-side row shows a line on at least one side, and
// no more lines than the text has; a listing that reads writes back the same.
#include <algorithm>

#include "fuzz_support.h"
#include "git/changes.h"
#include "git/split_diff.h"

using namespace vantoril;
using namespace vantoril::git;
using fuzz::check;

namespace {

void check_listing_round_trip(const Listing& listing) {
    auto again = read_listing_json(listing_json(listing));
    check(again.ok() && *again == listing, "a listing's JSON reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto files = parse_porcelain_status(text)) {
        for (const File& f : *files) {
            check(f.status.size() == 2 && fuzz::valid_utf8(f.path), "a record has a status and a UTF-8 path");
            check(f.old_path.has_value() == (f.status.find_first_of("RC") != std::string::npos),
                  "a rename or copy has its source");
        }
        Listing listing;
        listing.root = "/repository";
        listing.files = std::move(*files);
        check_listing_round_trip(listing);
    }

    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::size_t shown = 0;
    for (const DiffRow& row : parse_split_diff(text)) {
        if (auto* pair = std::get_if<DiffPairRow>(&row)) {
            check(pair->before || pair->after, "a row shows a line on one side at least");
            shown += (pair->before && pair->after && !pair->before->changed) ? 1 : pair->before.has_value() + pair->after.has_value();
        } else {
            ++shown;
        }
    }
    check(shown <= lines, "no more lines are shown than the text has");

    if (auto listing = read_listing_json(text)) check_listing_round_trip(*listing);
    return 0;
}
