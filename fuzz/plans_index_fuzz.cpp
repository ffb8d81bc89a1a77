// The input is the bytes of plans-index.json, read by the plan index record's
// declared reader. Checks: an index that reads writes compact and pretty text
// that reads back to the same index.
#include "fuzz_support.h"
#include "json/record.h"
#include "manager/plan_records.h"

using namespace vantoril;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto index = json::read_record_from_bytes<manager::PlanIndex>(fuzz::as_text(data, size));
    if (!index.ok()) {
        check(index.error().find(" at line ") != std::string::npos, "failure text has a position");
        return 0;
    }
    for (auto form : {json::TextForm::Compact, json::TextForm::Pretty}) {
        auto text = json::try_write_to_text(*index, form);
        check(text.ok(), "a read index writes");
        auto again = json::read_record_from_bytes<manager::PlanIndex>(*text);
        check(again.ok() && *again == *index, "a written index reads back the same");
    }
    return 0;
}
