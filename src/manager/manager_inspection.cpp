/*
 * Answers read-only queries over a JSON object of named sections. inspect_manager_sections picks
 * the form from the arguments: a control center view, a set of record cursors, an overview when
 * there are none, or one section read in pages. The overview cuts strings and arrays and reports
 * the true counts beside them, while the paged forms return slices of the exact compact JSON.
 * Offsets are byte positions in that text and are tied to a digest of it, so a reader cannot join
 * pages of two different states. Pages end on UTF-8 character starts, because each one is returned
 * as a JSON string.
 */
#include "manager/manager_inspection.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/digests.h"
#include "base/utf8.h"
#include "json/writer.h"
#include "manager/manager_digests.h"

namespace vantoril::manager {
namespace {

using json::Array;
using json::Kind;
using json::Object;
using json::Value;

// The instructions text in overview() quotes both numbers, so it has to change along with them.
constexpr std::size_t kPreviewElements = 8;
constexpr std::size_t kPreviewCharacters = 160;

// Accepts a null pointer, so the result of find() can be passed straight in. Values of another
// kind, such as strings, do not count.
bool is_count(const Value* v) { return v && v->kind() == Kind::Unsigned; }
bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// A missing or non-numeric limit falls back to the default instead of failing, and a number
// outside the range is pulled to the nearest bound. The clamp works on 64 bits, before the value
// is narrowed to size_t.
std::size_t clamp_limit(const Value* limit) {
    if (!is_count(limit)) return kInspectDefaultLimit;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(limit->as_u64(), kInspectMinLimit, kInspectMaxLimit));
}

// Moves `end` back to the start of the character it falls in.
std::size_t boundary_end(const std::string& text, std::size_t offset, std::size_t limit) {
    // For the bytes 61 C3 A9 with offset 0 and limit 2, end starts at 2, which is inside the
    // second character, and moves back to 1. A limit shorter than the character at offset would
    // bring end back to offset and give an empty page.
    std::size_t end = std::min(offset + limit, text.size());
    while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return end;
}

// An offset equal to the size is valid and gives an empty last page; one past it, or inside a
// character, is not.
bool bad_offset(const std::string& text, std::uint64_t offset) {
    return offset > text.size() ||
           (offset < text.size() && is_continuation(static_cast<unsigned char>(text[offset])));
}

// The length comes from the lead byte alone: C3 gives 2, E2 gives 3 and F0 gives 4. At the end of
// the text it is 1, so the limit built from it is not zero.
std::size_t character_length(const std::string& text, std::size_t at) {
    if (at >= text.size()) return 1;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Null tells the reader that nothing follows, so an offset equal to the total is not handed out as
// a next page.
Value nullable_offset(std::size_t end, std::size_t total) { return end == total ? Value(nullptr) : Value(end); }

// Adds one entry per array, parents before children, with the path to it and the arguments for
// reading it in full. For tasks holding one record with id 7 and ten steps, the entries are
// "tasks" (1 of 1) and "tasks[0].steps" (8 of 10, truncated), the second with id 7 in its
// follow_up. Elements beyond the first 8 are not walked, which matches what the preview shows.
void walk_counts(const Value& value, const std::string& path, const Object& hint, Array& out) {
    if (value.is_array()) {
        const Array& items = value.as_array();
        Object entry;
        entry.set("path", path);
        entry.set("shown_count", std::min(items.size(), kPreviewElements));
        entry.set("total_count", items.size());
        entry.set("truncated", items.size() > kPreviewElements);
        entry.set("follow_up", hint);
        out.push_back(std::move(entry));
        for (std::size_t i = 0; i < items.size() && i < kPreviewElements; ++i) {
            // Each element starts from its own copy of the hint, so the id of one record does not
            // leak into the next. agent_id is used where the element has no id key.
            Object child = hint;
            const Value& element = items[i];
            if (const Value* id = element.find("id")) {
                if (is_count(id)) child.set("id", *id);
            } else if (const Value* agent = element.find("agent_id"); is_count(agent)) {
                child.set("id", *agent);
            }
            walk_counts(element, path + "[" + std::to_string(i) + "]", child, out);
        }
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.as_object())
            walk_counts(member, path.empty() ? key : path + "." + key, hint, out);
    }
}

// Needs sections to be an object; the caller replaces anything else with an empty one. The counts
// come from the uncut sections, since the preview holds at most 8 elements per array.
Value overview(const Value& sections) {
    Value preview = truncate_json_for_summary(sections);
    Object counts;
    for (const auto& [key, member] : sections.as_object())
        if (member.is_array()) counts.set(key, member.as_array().size());
    Object inspection;
    inspection.set("preview", true);
    inspection.set("counts", std::move(counts));
    inspection.set("nested_counts", collect_nested_array_counts(sections));
    inspection.set("instructions",
                   "This overview contains previews only (first 8 records, first 160 characters). Use "
                   "quarryden_inspect with section and optional numeric id; follow nextOffset to read the exact JSON. "
                   "Never infer absence from a preview.");
    preview.as_object().set("inspection", std::move(inspection));
    return preview;
}

// First narrows the section by correlation id or record id, then writes it out and cuts the page
// from that text. The same selectors must be sent for each page, because offset and revision refer
// to the narrowed text and not to the whole section.
Result<Value> section_read(const Value& sections, const Value& args) {
    const Value* section = args.find("section");
    if (!section || !section->is_string()) return fail("Specify a section from the overview");
    const std::string& name = section->as_string();
    const Value* found = sections.find(name);
    if (!found) return fail("Unknown inspection section");
    // A copy, because the selectors below replace it with the part they pick.
    Value read = *found;
    if (const Value* correlation = args.find("correlation_id")) {
        if (name != "deliveries" || args.find("id")) return fail("correlation_id is valid only for the deliveries section without id");
        if (!correlation->is_string()) return fail("correlation_id must be a string");
        const std::string& id = correlation->as_string();
        // The limit is in bytes and non-ASCII bytes are refused, so bytes and characters are the
        // same number here.
        if (id.empty() || id.size() > 128 ||
            std::any_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return fail("correlation_id must contain 1\xE2\x80\x93" "128 bytes");
        if (!read.is_array()) return fail("Deliveries section is not an array");
        Array exchange;
        for (const Value& d : read.as_array())
            if (is_correlated_message(d, id)) exchange.push_back(d);
        read = Value(std::move(exchange));
    }
    if (const Value* id = args.find("id")) {
        if (!is_count(id)) return fail("id must be a non-negative integer");
        const Value* record = read.is_array() ? find_record_by_id(read, id->as_u64()) : nullptr;
        if (!record) return fail("Record not found in this section");
        // The record lies inside read, so it is copied into a new value before read is
        // overwritten.
        read = Value(*record);
    }
    const std::string text = json::write_compact(read);
    const std::string revision = section_revision(text);
    const Value* given = nullptr;
    int offsets = 0;
    // Three spellings of the same argument are accepted, but two at once are refused even if they
    // agree.
    for (const char* key : {"offset", "next_offset", "nextOffset"})
        if (const Value* v = args.find(key)) {
            given = v;
            ++offsets;
        }
    if (offsets > 1) return fail("Supply only one of offset, next_offset or nextOffset");
    std::uint64_t offset = 0;
    if (given) {
        if (!is_count(given)) return fail("offset must be non-negative");
        offset = given->as_u64();
        if (bad_offset(text, offset)) return fail("Invalid inspection offset");
        // Offset 0 starts a new read and needs no revision. Later pages must name the revision of
        // the first, or chunks from before and after a change could be joined. The offset is
        // checked first, so one that no longer fits a changed text is reported as invalid and not
        // as a conflict.
        if (offset > 0) {
            const Value* expected = args.find("revision");
            if (!expected || !expected->is_string() || expected->as_string() != revision)
                return fail("Inspection changed or revision missing; restart at offset 0");
        }
    }
    const std::size_t limit = clamp_limit(args.find("limit"));
    // With an effective limit of 1000, an ASCII text of 2500 bytes is read at offsets 0, 1000 and
    // 2000; the last page has 500 bytes, a null next_offset and eof set.
    const std::size_t end = boundary_end(text, offset, limit);
    Object page;
    page.set("section", name);
    page.set("revision", revision);
    page.set("content", text.substr(offset, end - offset));
    page.set("offset", offset);
    // Written under both spellings, as the arguments accept both; the two must stay equal.
    page.set("next_offset", nullable_offset(end, text.size()));
    page.set("nextOffset", nullable_offset(end, text.size()));
    page.set("eof", end == text.size());
    page.set("total_bytes", text.size());
    page.set("totalBytes", text.size());
    page.set("effective_limit", limit);
    page.set("instructions",
             "Concatenate content chunks as JSON. Pass revision with subsequent offsets; restart at 0 on revision "
             "conflict.");
    return Value(std::move(page));
}

}  // namespace

// Cuts at each level of nesting, so an array inside a kept element is shortened to 8 as well.
// Object keys are all kept, and numbers, booleans and nulls pass unchanged.
Value truncate_json_for_summary(const Value& value) {
    if (value.is_string()) {
        const std::string& text = value.as_string();
        std::size_t at = 0;
        // Counts characters while at moves in bytes: 200 two-byte characters are cut to 160, which
        // is 320 bytes.
        for (std::size_t n = 0; at < text.size() && n < kPreviewCharacters; ++n)
            at += base::decode_utf8(text, at).length;
        return Value(text.substr(0, at));
    }
    if (value.is_array()) {
        Array out;
        const Array& items = value.as_array();
        for (std::size_t i = 0; i < items.size() && i < kPreviewElements; ++i)
            out.push_back(truncate_json_for_summary(items[i]));
        return Value(std::move(out));
    }
    if (value.is_object()) {
        Object out;
        for (const auto& [key, member] : value.as_object()) out.set(key, truncate_json_for_summary(member));
        return Value(std::move(out));
    }
    return value;
}

// The result points into the array and is valid only as long as that array is unchanged. Either id
// or agent_id may match, and the first matching element wins.
const Value* find_record_by_id(const Value& array, std::uint64_t id) {
    if (!array.is_array()) return nullptr;
    for (const Value& element : array.as_array()) {
        if (!element.is_object()) continue;
        const Value* own = element.find("id");
        const Value* agent = element.find("agent_id");
        if ((is_count(own) && own->as_u64() == id) || (is_count(agent) && agent->as_u64() == id)) return &element;
    }
    return nullptr;
}

// Each hint starts with the section name and offset 0, which is enough to read that section from
// its beginning. Sections that are not an object give an empty array.
Value collect_nested_array_counts(const Value& sections) {
    Array out;
    if (sections.is_object())
        for (const auto& [key, member] : sections.as_object()) {
            Object hint;
            hint.set("section", key);
            hint.set("offset", 0);
            walk_counts(member, key, hint, out);
        }
    return Value(std::move(out));
}

// Other kinds of delivery are left out even when they carry the same correlation id, and a null
// correlation_id matches nothing.
bool is_correlated_message(const Value& element, std::string_view correlation_id) {
    if (!element.is_object()) return false;
    const Value* kind = element.find("kind");
    if (!kind || !kind->is_string() || kind->as_string() != "message") return false;
    const Value* chain = element.find("correlation_id");
    return chain && chain->is_string() && chain->as_string() == correlation_id;
}

// Expects args to be an object that has records, which inspect_manager_sections checks before
// calling. A malformed cursor fails the whole request, while an absent record, a changed one or a
// bad offset becomes a status in its own entry, so the other cursors are still answered.
Result<Value> inspect_record_cursors(const Value& sections, const Value& args) {
    for (const auto& [key, member] : args.as_object())
        if (key != "records" && key != "limit") return fail("Multi-record inspect accepts records and limit");
    const Value* records = args.find("records");
    if (!records->is_array()) return fail("records must be an array");
    const Array& cursors = records->as_array();
    if (cursors.empty() || cursors.size() > kInspectCursorLimit) return fail("records must contain 1 to 64 cursors");
    // The shared budget is split evenly, so with four cursors each gets at most a quarter of it,
    // and less if the limit asked for is smaller. The check for an empty list above also keeps
    // this division from dividing by zero.
    const std::size_t per_record =
        std::min({kInspectRecordsBudget / cursors.size(), kInspectMaxLimit, clamp_limit(args.find("limit"))});
    Array entries;
    for (const Value& cursor : cursors) {
        if (!cursor.is_object()) return fail("Each record cursor must be an object");
        if (cursor.as_object().empty()) return fail("Each record cursor requires section");
        for (const auto& [key, member] : cursor.as_object())
            if (key != "section" && key != "id" && key != "record_revision" && key != "offset")
                return fail("Record cursors accept section, id, record_revision and offset");
        const Value* section = cursor.find("section");
        if (!section || !section->is_string()) return fail("Each record cursor requires section");
        const Value* id = cursor.find("id");
        if (id && !is_count(id)) return fail("record id must be non-negative");
        const Value* offset_value = cursor.find("offset");
        if (offset_value && !is_count(offset_value)) return fail("record offset must be non-negative");
        const std::uint64_t offset = offset_value ? offset_value->as_u64() : 0;
        const Value* revision_value = cursor.find("record_revision");
        // A revision that is not a string is treated as not given, which at an offset above 0 ends
        // in a conflict.
        const std::optional<std::string> expected =
            revision_value && revision_value->is_string() ? std::optional(revision_value->as_string()) : std::nullopt;

        const std::string& name = section->as_string();
        const Value* target = sections.find(name);
        // Without an id the cursor reads the whole section. With one, a section that is not an
        // array or has no such record leaves target null and is reported as not_found.
        if (target && id)
            target = target->is_array() && !target->as_array().empty() ? find_record_by_id(*target, id->as_u64())
                                                                       : nullptr;
        Object entry;
        entry.set("section", name);
        entry.set("id", id ? *id : Value(nullptr));
        entry.set("offset", offset);
        const Value expected_value = expected ? Value(*expected) : Value(nullptr);
        // Fills the fields shared by the outcomes without content, so those entries have the same
        // keys as an ok entry. eof is true for an absent record, where there is nothing more to
        // read, and false where the reader can start again.
        auto closed = [&](const char* status, const std::string& revision, std::size_t total, bool eof,
                          const char* detail) {
            entry.set("status", status);
            entry.set("record_revision", revision);
            entry.set("content", nullptr);
            entry.set("next_offset", nullptr);
            entry.set("eof", eof);
            entry.set("total_bytes", total);
            entry.set("effective_limit", per_record);
            entry.set("detail", detail);
        };
        if (!target) {
            // An absent record has no text to digest, so its revision is made from its name, such
            // as "removed:tasks:7". Repeating the request gives the same value.
            const std::string key = id ? std::to_string(id->as_u64()) : "section";
            closed("not_found", base::fnv1a_hex_digest("removed:" + name + ":" + key), 0, true,
                   "Record is absent. Restarting cannot splice replacement content into the old cursor.");
            entry.set("expected_revision", expected_value);
        } else {
            const std::string text = json::write_compact(*target);
            const std::string revision = base::fnv1a_hex_digest(text);
            // The revision is compared before the offset is checked, because an offset into the
            // old text says nothing about the new one. At offset 0 an outdated revision is
            // ignored, which is what lets a conflicted record be restarted.
            if (offset > 0 && expected != revision) {
                closed("record_conflict", revision, text.size(), false,
                       "This record changed. Restart only this record at offset 0.");
                entry.set("expected_revision", expected_value);
            } else if (offset > 0 && bad_offset(text, offset)) {
                closed("invalid_cursor", revision, text.size(), false,
                       "Offset is outside this record or not a UTF-8 boundary.");
            } else {
                // Splitting the budget can leave less than one character per record. Widening the
                // limit to the whole character keeps the cursor moving: with 1 byte allowed and a
                // 4-byte character next, the page holds those 4 bytes.
                const std::size_t limit = std::max(per_record, character_length(text, offset));
                const std::size_t end = boundary_end(text, offset, limit);
                entry.set("status", "ok");
                entry.set("record_revision", revision);
                entry.set("content", text.substr(offset, end - offset));
                entry.set("next_offset", nullable_offset(end, text.size()));
                entry.set("eof", end == text.size());
                entry.set("total_bytes", text.size());
                // Reports the widened limit, which can be larger than the share in per_record.
                entry.set("effective_limit", limit);
            }
        }
        entries.push_back(Value(std::move(entry)));
    }
    Object result;
    // The count is taken before the next line moves the entries away.
    result.set("record_count", entries.size());
    result.set("records", std::move(entries));
    result.set("instructions",
               "Continue each record independently with its record_revision and next_offset. Restart only a "
               "conflicted record at offset 0.");
    return Value(std::move(result));
}

// The order of the tests decides the form: view comes first, then records, then the overview for
// empty arguments, and a section read for the rest. sections is taken by value, so it can be
// replaced below without touching the caller's copy.
Result<Value> inspect_manager_sections(Value sections, const Value& args, const ControlCenterView& control_center) {
    if (!args.is_object()) return fail("Inspect expects an object");
    // Holds the keys of all the forms together; the view and records forms check again for their
    // own smaller sets.
    static constexpr std::array<std::string_view, 11> kKeys = {
        "view", "since_revision", "records", "limit", "section", "id", "correlation_id",
        "offset", "next_offset", "nextOffset", "revision"};
    for (const auto& [key, member] : args.as_object())
        if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end())
            return fail("Inspect accepts view, records, or legacy section/id/offset selectors");
    if (const Value* view = args.find("view")) {
        for (const auto& [key, member] : args.as_object())
            if (key != "view" && key != "since_revision") return fail("control_center accepts only view and since_revision");
        if (!view->is_string() || view->as_string() != "control_center") return fail("Unknown inspection view");
        const Value* since = args.find("since_revision");
        // A since_revision that is not a string is passed on as none instead of being refused.
        return control_center(sections, since && since->is_string() ? std::optional(since->as_string()) : std::nullopt);
    }
    if (args.find("records")) return inspect_record_cursors(sections, args);
    if (args.as_object().empty()) {
        // overview() walks sections as an object, so anything else is replaced by an empty one,
        // which gives an overview without records.
        if (!sections.is_object()) sections = Value(Object{});
        return overview(sections);
    }
    return section_read(sections, args);
}

}  // namespace vantoril::manager
