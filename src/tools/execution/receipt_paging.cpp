/*
 * Answers quarryden_result by looking up one receipt of the calling agent and returning a slice of
 * its stored body. An evicted or absent body gets a short description in place of content, which
 * is a success and not a failure. A reader starts at offset 0, then sends back next_offset as the
 * offset together with the page's revision until eof is true. The state is only read.
 */
#include "tools/execution/receipt_paging.h"

#include <algorithm>
#include <variant>

#include "manager/manager_receipts.h"
#include "tools/execution/tool_receipts.h"

namespace vantoril::tools {
namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx: in C3 A9, A9 masks to 80 and
// matches, while C3 masks to C0 and does not.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A missing value and one of another kind, such as the string "5", look alike to the caller, which
// then keeps its default.
std::optional<std::uint64_t> non_negative_integer(const json::Value* value) {
    if (!value || value->kind() != json::Kind::Unsigned) return std::nullopt;
    return value->as_u64();
}

}  // namespace

Result<json::Value> read_tool_result(const manager::ManagerSnapshot& state, std::uint64_t actor,
                                     std::string_view namespace_name, const json::Value& arguments) {
    if (!arguments.is_object()) return fail("quarryden_result expects an object");
    // Unknown keys are refused, so a misspelled "offset" can't quietly return the first page
    // again. "namespace" is accepted but not used here; namespace_name decides.
    for (const auto& [key, value] : arguments.as_object()) {
        (void)value;
        if (key != "call_id" && key != "namespace" && key != "offset" && key != "limit" && key != "revision")
            return fail("quarryden_result accepts call_id, namespace, offset, limit and revision");
    }
    const json::Value* call_id = arguments.find("call_id");
    if (!call_id || !call_id->is_string() || call_id->as_string().empty()) return fail("Supply call_id");

    const manager::ReceiptLookup found = manager::find_tool_receipt(state, actor, namespace_name, call_id->as_string());
    if (std::holds_alternative<std::monostate>(found.found)) {
        // Once the namespace has dropped any calls, a missing receipt may be one of them, so the
        // answer is "forgotten" and not "not found".
        if (found.forgotten || manager::receipt_namespace_forgot_calls(state, actor, namespace_name))
            return fail(std::string(kForgottenReceipt));
        return fail("Receipt not found in the calling namespace");
    }
    json::Object page;
    if (const auto* tombstone = std::get_if<manager::ReceiptTombstone>(&found.found)) {
        page.set("body_unavailable", true);
        page.set("class", std::string(receipt_class_name(tombstone->class_)));
        page.set("detail", "Receipt body was evicted; this tombstone prevents replay.");
        page.set("digest", tombstone->digest);
        return json::Value(std::move(page));
    }
    const auto& receipt = std::get<manager::ToolReceipt>(found.found);
    if (!receipt.body) {
        page.set("body_unavailable", true);
        page.set("class", std::string(receipt_class_name(receipt.class_)));
        page.set("digest", receipt.digest);
        page.set("total_bytes", receipt.total_bytes);
        return json::Value(std::move(page));
    }
    const std::string& body = *receipt.body;
    const std::uint64_t length = body.size();

    std::uint64_t offset = 0;
    if (auto given = non_negative_integer(arguments.find("offset"))) {
        offset = *given;
        // An offset equal to the length is valid and gives an empty page with eof set.
        if (offset > length) return fail("Invalid receipt offset");
        if (offset > 0) {
            // The length test must come before the index. Landing inside a character is refused,
            // as the page would begin with a broken one.
            if (offset < length && continuation_byte(body[offset])) return fail("Invalid receipt offset");
            // Past offset 0 the revision must equal the current digest, so pages of two different
            // bodies are never joined.
            const json::Value* revision = arguments.find("revision");
            if (!revision || !revision->is_string() || revision->as_string() != receipt.digest)
                return fail("Receipt revision changed or is missing; restart at offset 0");
        }
    }
    // Out-of-range limits are clamped, not refused: 1 becomes 4 and 100000 becomes 32768. Four
    // bytes hold the longest UTF-8 character, so a page of well-formed text moves forward.
    std::uint64_t limit = kPageDefaultLimit;
    if (auto given = non_negative_integer(arguments.find("limit")))
        limit = std::min(std::max(*given, kPageMinLimit), kPageMaxLimit);
    // Comparing the remainder first avoids overflow in offset + limit. The end then backs up to a
    // character start: with limit 4 and a character in bytes 3 and 4, end goes from 4 to 3, and
    // the next page starts at 3.
    std::uint64_t end = length - offset < limit ? length : offset + limit;
    while (end < length && end > 0 && continuation_byte(body[end])) --end;

    page.set("class", std::string(receipt_class_name(receipt.class_)));
    page.set("receipt_id", make_receipt_id(namespace_name, call_id->as_string()));
    page.set("content", body.substr(offset, end >= offset ? end - offset : 0));
    page.set("offset", offset);
    page.set("next_offset", end < length ? json::Value(end) : json::Value());
    page.set("eof", end == length);
    page.set("total_bytes", length);
    page.set("revision", receipt.digest);
    // Tells the reader the limit after clamping, which may differ from the one requested.
    page.set("effective_limit", limit);
    page.set("digest", receipt.digest);
    return json::Value(std::move(page));
}

}  // namespace vantoril::tools
