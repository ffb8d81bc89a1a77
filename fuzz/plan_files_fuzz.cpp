// The input is the bytes of a plan file (plans/<name>.md in a workspace), read
// as the plan tools and the plans page read it: whole, in pages, by its title
// and in the folder's listing. Checks: a plan reads when it is UTF-8 within the
// size limit; its pages, followed by their next offsets, join into its content;
// its title is one UTF-8 line and the same however it is read; the listing
// shows it with the plan's title and revision.
#include "fuzz_support.h"
#include "plans/plan_files.h"

using namespace vantoril;
using namespace vantoril::plans;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path workspace = fuzz::scratch_folder() / "workspace";
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::Choices choices(bytes);
    fuzz::write_file(workspace / "plans" / "fuzz-plan.md", bytes);

    auto doc = read_plan(workspace, "fuzz-plan");
    check(doc.ok() == (fuzz::valid_utf8(bytes) && size <= kPlanFileLimit), "a plan reads when it is UTF-8");
    auto listed = list_workspace_plans(workspace);
    check(listed.ok() && listed->entries.size() == 1, "the plan is listed");
    if (!doc.ok()) return 0;
    check(doc->content == bytes && doc->revision == compute_plan_revision(bytes), "a plan reads whole");
    check(fuzz::valid_utf8(doc->title) && doc->title.find('\n') == std::string::npos, "a title is one UTF-8 line");
    auto title = read_plan_title(workspace, "fuzz-plan");
    check(title.ok() && *title == doc->title, "the title reads the same alone");
    const PlanSummary& summary = listed->entries.front();
    check(summary.title == doc->title && summary.revision == doc->revision, "the listing shows the plan");

    const std::uint64_t limit = 1 + choices.below(64);
    std::string joined;
    for (std::uint64_t offset = 0, pages = 0;; ++pages) {
        check(pages <= bytes.size(), "pages move forward");
        auto page = read_plan_page(workspace, "fuzz-plan", offset, limit);
        check(page.ok(), "a page at a next offset reads");
        check(page->next_offset > offset || page->eof, "a page moves forward");
        joined += page->content;
        if (page->eof) break;
        offset = page->next_offset;
    }
    check(joined == doc->content, "the pages join into the plan");
    return 0;
}
