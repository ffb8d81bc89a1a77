#pragma once
// Document values and the patches between them: the patch records with their
// JSON form, the diff that turns one value into another, and its application.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::document_sync {

// A path step: a member name (a string value) or an array index (an unsigned
// integer value). Readers refuse any other value (valid_document_path).
using Segment = json::Value;
using DocumentPath = std::vector<Segment>;

struct SetPatch {
    DocumentPath path;
    json::Value value;
    bool operator==(const SetPatch&) const = default;
};
struct DeletePatch {
    DocumentPath path;
    bool operator==(const DeletePatch&) const = default;
};
struct SplicePatch {
    DocumentPath path;
    std::uint64_t at = 0;
    std::uint64_t remove = 0;  // "delete"
    std::vector<json::Value> items;
    bool operator==(const SplicePatch&) const = default;
};
struct TextPatch {
    DocumentPath path;
    std::uint64_t at = 0;
    std::uint64_t remove = 0;  // "delete"
    std::string text;
    bool operator==(const TextPatch&) const = default;
};
// Tagged by "op": set, delete, splice, text.
struct Patch {
    std::variant<SetPatch, DeletePatch, SplicePatch, TextPatch> value;
    bool operator==(const Patch&) const = default;
};
using PatchList = std::vector<Patch>;

inline constexpr std::size_t kMaxPatches = 16384;
inline constexpr std::size_t kDiffStepPatches = 8192;
inline constexpr std::size_t kDiffDepth = 95;  // deeper differences are sent whole
inline constexpr std::size_t kMaxPathDepth = 128;

// Whether every segment is a string or an unsigned integer.
bool valid_document_path(const DocumentPath& path);
bool valid_patches(const PatchList& patches);

// The patches that turn old_value into new_value; never more than 16,384.
PatchList diff_document_value(const json::Value& old_value, const json::Value& new_value);
// Applies the patches in order; the first failure is returned and the patches
// before it stay applied.
Result<void> apply_document_patches(json::Value& value, const PatchList& patches);
// The value at the path, for change; at most 128 segments.
Result<json::Value*> resolve_document_path(json::Value& value, std::span<const Segment> path);

// Lengths of the compact JSON encodings. Encoding a value in memory cannot
// fail (a non-finite number is written as null), so no size is ever refused
// for its encoding.
std::uint64_t encoded_value_size(const json::Value& value);
std::uint64_t encoded_patches_size(const PatchList& patches);

std::string write_document_patch_list_json(const PatchList& patches);
// One patch from the buffered content of one element of a patch list.
Result<Patch> read_patch(json::Value content);

const json::RecordDesc& json_record(SetPatch*);
const json::RecordDesc& json_record(DeletePatch*);
const json::RecordDesc& json_record(SplicePatch*);
const json::RecordDesc& json_record(TextPatch*);
const json::EnumDesc& json_enum(Patch*);

}  // namespace vantoril::document_sync
