/*
 * Describes the JSON form of the four patch kinds, computes the patches between two values and
 * applies them. The diff walks both values together and emits a patch at the smallest place it can
 * address, falling back to whole-value sets when a difference is too deep or too many patches pile
 * up. Application resolves each path against the value as the earlier patches left it, so the
 * order of a list matters. Offsets in text patches count UTF-8 bytes, and both sides keep cuts on
 * character boundaries.
 */
#include "document_sync/document_patch.h"

#include <algorithm>

#include "base/utf8.h"
#include "json/writer.h"
#include "workspace_net/remote_protocol_names.h"
#include "workspace_net/tagged_enums.h"

namespace vantoril::document_sync {

using json::Array;
using json::field;
using json::FieldDesc;
using json::Kind;
using json::Object;
using json::RecordDesc;
using json::Value;

// ---- forms

const RecordDesc& json_record(SetPatch*) {
    // The unnamed pointer parameter only selects the overload and is never read. Both descriptors
    // are static, so the returned reference outlives the call.
    static const FieldDesc fields[] = {field<&SetPatch::path>("path"), field<&SetPatch::value>("value")};
    static const RecordDesc desc{"struct variant Patch::Set", fields};
    return desc;
}
const RecordDesc& json_record(DeletePatch*) {
    static const FieldDesc fields[] = {field<&DeletePatch::path>("path")};
    static const RecordDesc desc{"struct variant Patch::Delete", fields};
    return desc;
}
const RecordDesc& json_record(SplicePatch*) {
    using R = SplicePatch;
    // The member is called remove because delete is a C++ keyword; the JSON name stays "delete".
    static const FieldDesc fields[] = {field<&R::path>("path"), field<&R::at>("at"), field<&R::remove>("delete"),
                                       field<&R::items>("items")};
    static const RecordDesc desc{"struct variant Patch::Splice", fields};
    return desc;
}
const RecordDesc& json_record(TextPatch*) {
    using R = TextPatch;
    static const FieldDesc fields[] = {field<&R::path>("path"), field<&R::at>("at"), field<&R::remove>("delete"),
                                       field<&R::text>("text")};
    static const RecordDesc desc{"struct variant Patch::Text", fields};
    return desc;
}
const json::EnumDesc& json_enum(Patch*) {
    return workspace_net::tagged_enum<Patch>(workspace_net::kPatchNames, workspace_net::TagRules{false, false});
}

namespace {
const DocumentPath& path_of(const Patch& patch) {
    // The spelled-out reference return type is needed: plain auto would copy the path, and path_of
    // would return a reference to a dead temporary.
    return std::visit([](const auto& p) -> const DocumentPath& { return p.path; }, patch.value);
}
}  // namespace

bool valid_document_path(const DocumentPath& path) {
    // An empty path passes, since it addresses the root.
    return std::all_of(path.begin(), path.end(),
                       [](const Segment& s) { return s.is_string() || s.kind() == Kind::Unsigned; });
}
bool valid_patches(const PatchList& patches) {
    return std::all_of(patches.begin(), patches.end(), [](const Patch& p) { return valid_document_path(path_of(p)); });
}

std::string write_document_patch_list_json(const PatchList& patches) {
    return json::write_to_text(patches, json::TextForm::Compact);
}

Result<Patch> read_patch(Value content) {
    auto patch = VANTORIL_TRY(json::read_from_buffered<Patch>(std::move(content)));
    // A segment is a json::Value and could hold null, a negative number or an object, so the kinds
    // are checked once the patch has been read.
    if (!valid_document_path(path_of(patch))) return fail("invalid type: path segment, expected a string or u64");
    return patch;
}

// Both sizes are found by writing out the full text, so each call costs a complete encoding.
std::uint64_t encoded_value_size(const Value& value) { return json::write_compact(value).size(); }
std::uint64_t encoded_patches_size(const PatchList& patches) { return write_document_patch_list_json(patches).size(); }

// ---- diff

namespace {

bool is_boundary(std::string_view s, std::size_t i) {
    // UTF-8 continuation bytes have the top bits 10. In "é" (C3 A9) index 1 is no boundary,
    // because A9 & C0 is 80; indexes 0 and 2 are the ends and count as boundaries.
    return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

void push_set(PatchList& out, const DocumentPath& path, const Value& value) {
    out.push_back(Patch{SetPatch{path, value}});
}

// path is one shared working buffer: each recursion pushes a segment and pops it afterwards, so
// patches must store copies of it.
void diff_step(const Value& a, const Value& b, DocumentPath& path, PatchList& out) {
    if (a == b) return;
    // At 96 segments the difference is set whole, which keeps emitted paths under the 128 that
    // resolve_document_path accepts. Past 8,192 patches the walk stops descending too, but wide
    // objects still add one patch per differing member.
    if (path.size() > kDiffDepth || out.size() > kDiffStepPatches) {
        push_set(out, path, b);
        return;
    }
    if (a.is_object() && b.is_object()) {
        const Object& oa = a.as_object();
        const Object& ob = b.as_object();
        for (const auto& m : oa) {
            if (ob.contains(m.first)) continue;
            DocumentPath at = path;
            at.emplace_back(std::string_view(m.first));
            out.push_back(Patch{DeletePatch{std::move(at)}});
        }
        for (const auto& m : ob) {
            path.emplace_back(std::string_view(m.first));
            // A member on both sides is compared further, and equal ones emit nothing; a new
            // member is set whole.
            if (const Value* old = oa.find(m.first)) diff_step(*old, m.second, path, out);
            else push_set(out, path, m.second);
            path.pop_back();
        }
        return;
    }
    if (a.is_array() && b.is_array()) {
        const Array& xa = a.as_array();
        const Array& xb = b.as_array();
        // With equal lengths no element shifts, so every index stays valid while the patches are
        // applied one after another.
        if (xa.size() == xb.size()) {
            for (std::size_t i = 0; i < xa.size(); ++i) {
                if (xa[i] == xb[i]) continue;
                path.emplace_back(static_cast<std::uint64_t>(i));
                diff_step(xa[i], xb[i], path, out);
                path.pop_back();
            }
            return;
        }
        const std::size_t shorter = std::min(xa.size(), xb.size());
        // One splice covers everything between the common prefix and suffix. For [1,2,3,4] to
        // [1,9,4], p is 1 and s is 1, so 4-1-1 = 2 elements are removed at 1 and [9] is inserted.
        std::size_t p = 0;
        while (p < shorter && xa[p] == xb[p]) ++p;
        // The suffix is capped at shorter - p so that it cannot overlap the prefix. For [1,1] to
        // [1,1,1], p is 2 and s stays 0, which gives a pure insertion of [1] at 2.
        std::size_t s = 0;
        while (s < shorter - p && xa[xa.size() - 1 - s] == xb[xb.size() - 1 - s]) ++s;
        SplicePatch splice{path, p, xa.size() - p - s, {}};
        splice.items.assign(xb.begin() + static_cast<std::ptrdiff_t>(p),
                            xb.begin() + static_cast<std::ptrdiff_t>(xb.size() - s));
        out.push_back(Patch{std::move(splice)});
        return;
    }
    if (a.is_string() && b.is_string()) {
        const std::string_view sa = a.as_string();
        const std::string_view sb = b.as_string();
        const std::size_t shorter = std::min(sa.size(), sb.size());
        // The prefix is matched by bytes and then moved back to a character start in both strings.
        // "é" (C3 A9) and "è" (C3 A8) share one byte, but p returns to 0 and the whole character
        // is replaced; apply_text would refuse a cut at 1.
        std::size_t p = 0;
        while (p < shorter && sa[p] == sb[p]) ++p;
        while (p > 0 && !(is_boundary(sa, p) && is_boundary(sb, p))) --p;
        // The suffix shrinks in the same way: "é" (C3 A9) and "ĩ" (C4 A9) end in the same byte,
        // yet s goes back to 0.
        std::size_t s = 0;
        while (s < shorter - p && sa[sa.size() - 1 - s] == sb[sb.size() - 1 - s]) ++s;
        while (s > 0 && !(is_boundary(sa, sa.size() - s) && is_boundary(sb, sb.size() - s))) --s;
        out.push_back(Patch{TextPatch{path, p, sa.size() - p - s, std::string(sb.substr(p, sb.size() - p - s))}});
        return;
    }
    push_set(out, path, b);
}

}  // namespace

PatchList diff_document_value(const Value& old_value, const Value& new_value) {
    PatchList out;
    DocumentPath path;
    diff_step(old_value, new_value, path, out);
    // The step limit does not bound the loops over members: 20,000 removed members give 20,000
    // deletes. Such a list is replaced by a single set of the root, which apply_document_patches
    // accepts.
    if (out.size() > kMaxPatches) {
        out.clear();
        push_set(out, {}, new_value);
    }
    return out;
}

// ---- application

Result<Value*> resolve_document_path(Value& value, std::span<const Segment> path) {
    // Only the segments walked here count, and an empty path yields the root itself. The returned
    // pointer leads into the value, so it must be used before its containers change.
    if (path.size() > kMaxPathDepth) return fail("Document path depth");
    Value* at = &value;
    for (const Segment& s : path) {
        if (s.is_string()) {
            if (!at->is_object()) return fail("Document patch base is missing");
            Value* member = at->as_object().find(s.as_string());
            if (!member) return fail("Document patch base is missing");
            at = member;
        } else if (s.kind() == Kind::Unsigned) {
            if (!at->is_array() || s.as_u64() >= at->as_array().size()) return fail("Document patch base is missing");
            at = &at->as_array()[static_cast<std::size_t>(s.as_u64())];
        } else {
            return fail("Document patch base is missing");
        }
    }
    return at;
}

namespace {

// A set or delete walks to the parent, so its path may be one segment longer.
std::span<const Segment> parent_of(const DocumentPath& path) { return std::span(path).first(path.size() - 1); }

Result<void> apply_set(Value& root, const SetPatch& p) {
    // The root has no parent; without this early return, parent_of would compute size() - 1 on an
    // empty path and wrap.
    if (p.path.empty()) {
        root = p.value;
        return {};
    }
    auto parent = VANTORIL_TRY(resolve_document_path(root, parent_of(p.path)));
    const Segment& last = p.path.back();
    if (last.kind() == Kind::Unsigned) {
        // An index equal to the length is refused: a set replaces an element, and arrays grow only
        // through a splice.
        if (!parent->is_array() || last.as_u64() >= parent->as_array().size()) return fail("Expected array member");
        parent->as_array()[static_cast<std::size_t>(last.as_u64())] = p.value;
        return {};
    }
    if (!parent->is_object() || !last.is_string()) return fail("Expected object");
    // The member need not exist, as the diff also uses sets for added members.
    parent->as_object().set(last.as_string(), p.value);
    return {};
}

Result<void> apply_delete(Value& root, const DeletePatch& p) {
    // This must come before back() and parent_of, which need at least one segment.
    if (p.path.empty()) return fail("Cannot delete document root");
    const Segment& last = p.path.back();
    if (last.kind() == Kind::Unsigned) return fail("Use splice for array deletion");
    auto parent = VANTORIL_TRY(resolve_document_path(root, parent_of(p.path)));
    if (!parent->is_object() || !last.is_string()) return fail("Expected object");
    if (!parent->as_object().erase(last.as_string())) return fail("Missing document member");
    return {};
}

Result<void> apply_splice(Value& root, const SplicePatch& p) {
    auto target = VANTORIL_TRY(resolve_document_path(root, p.path));
    if (!target->is_array()) return fail("Expected array");
    Array& a = target->as_array();
    // Subtracting after the first test avoids overflow. With 5 elements, at 3 and remove 2^64-1,
    // at + remove would wrap to 2 and pass, while remove > 5-3 refuses it.
    if (p.at > a.size() || p.remove > a.size() - p.at) return fail("Array patch bounds");
    const auto at = static_cast<std::ptrdiff_t>(p.at);
    // at is kept as an offset because erasing invalidates iterators; begin() is taken afresh for
    // the insertion.
    a.erase(a.begin() + at, a.begin() + at + static_cast<std::ptrdiff_t>(p.remove));
    a.insert(a.begin() + at, p.items.begin(), p.items.end());
    return {};
}

Result<void> apply_text(Value& root, const TextPatch& p) {
    auto target = VANTORIL_TRY(resolve_document_path(root, p.path));
    if (!target->is_string()) return fail("Expected text");
    const std::string_view s = target->as_string();
    if (p.at > s.size() || p.remove > s.size() - p.at) return fail("UTF-8 patch bounds");
    const auto at = static_cast<std::size_t>(p.at);
    const auto end = at + static_cast<std::size_t>(p.remove);
    if (!is_boundary(s, at) || !is_boundary(s, end)) return fail("UTF-8 patch bounds");
    // s views the text held by target, so the result is assembled separately before set_string
    // replaces that text.
    std::string edited;
    edited.reserve(s.size() - (end - at) + p.text.size());
    edited.append(s.substr(0, at)).append(p.text).append(s.substr(end));
    target->set_string(edited);
    return {};
}

}  // namespace

// A failure leaves the value half changed, so a caller that needs all or nothing passes a copy, as
// apply_document_batch does.
Result<void> apply_document_patches(Value& value, const PatchList& patches) {
    if (patches.size() > kMaxPatches) return fail("Document patch count");
    for (const Patch& patch : patches) {
        Result<void> applied = std::visit(
            [&](const auto& p) -> Result<void> {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, SetPatch>) return apply_set(value, p);
                else if constexpr (std::is_same_v<P, DeletePatch>) return apply_delete(value, p);
                else if constexpr (std::is_same_v<P, SplicePatch>) return apply_splice(value, p);
                else return apply_text(value, p);
            },
            patch.value);
        if (!applied) return applied;
    }
    return {};
}

}  // namespace vantoril::document_sync
