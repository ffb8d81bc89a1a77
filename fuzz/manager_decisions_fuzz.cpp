// The input is a manager agent's reply to a control turn, read as the manager
// runtime reads it: whether it is a decision envelope (else it is shown as the
// agent's text), the decision checked against the active decision and role
// revision, and on failure the repair prompt quoting it. Checks: a decision
// that passes writes text that passes again as the same decision; a repair
// prompt is UTF-8 and carries the control payload whole.
#include "fuzz_support.h"
#include "json/record.h"
#include "manager/runtime/manager_decisions.h"
#include "passing_neighbours.h"

using namespace vantoril;
using namespace vantoril::manager::runtime;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::PassingNeighbours neighbours;
    static const std::string payload =
        "Decide.\n{\"decision_id\":\"decision-1\",\"role_revision\":3,\"response_mode\":\"json\",\"tasks\":[]}";
    const std::string_view reply = fuzz::as_text(data, size);
    // A reply arrives as a JSON string of the agent's output, so it is UTF-8.
    if (!fuzz::valid_utf8(reply)) return 0;
    (void)is_decision_envelope(reply);
    auto identity = read_prompt_decision_identity(payload);
    check(identity && identity->decision_id == "decision-1" && identity->role_revision == 3, "the payload names the decision");

    auto decision = validate_control_decision(reply, "decision-1", 3, neighbours);
    if (!decision) {
        const std::string repair = build_repair_prompt(decision.error(), reply, payload);
        check(fuzz::valid_utf8(repair), "a repair prompt is UTF-8");
        check(repair.ends_with("\n" + payload), "a repair prompt carries the payload whole");
        return 0;
    }
    const std::string text = json::write_to_text(*decision, json::TextForm::Compact);
    auto again = validate_control_decision(text, "decision-1", 3, neighbours);
    check(again.ok() && *again == *decision, "a decision writes back the same");
    return 0;
}
