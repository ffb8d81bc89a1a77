/*
 * Holds the name tables behind the tag-keyed enums: each constant joins an enum name and the key
 * that carries its tag to an array of variant names. tagged_enum in tagged_enums.h takes such a
 * table and ties each name to the std::variant alternative at the same position, so the order
 * inside an array is part of its meaning.
 */
#include "workspace_net/remote_protocol_names.h"

namespace vantoril::workspace_net {

namespace {
constexpr std::string_view clientControlVariants[] = {"sync", "command", "receipt_query", "read"};
constexpr std::string_view replyVariants[] = {"sync_capabilities", "host_clock", "command_receipt", "command_refused", "document_page", "document_refused"};
constexpr std::string_view documentVariants[] = {"notifications", "git_changes", "git_diff", "manager", "workspace", "conversation", "diagnostics", "provider", "approvals", "plans", "plan", "terminal", "connections", "folders", "plugin", "image"};
constexpr std::string_view streamMessageVariants[] = {"snapshot_begin", "snapshot_page", "snapshot_end", "event", "catchup_request", "cursor", "resync_required"};
constexpr std::string_view recordVariants[] = {"room", "agent", "task", "manager"};
// Position picks the alternative: passed through tagged_enum, "row" at index 2 describes
// alternative 2. Swapping two names still compiles but reads one shape under the other's name,
// while a missing or extra name aborts at first use.
constexpr std::string_view deltaVariants[] = {"root", "put", "row", "remove"};
constexpr std::string_view changeVariants[] = {"upsert", "remove"};
constexpr std::string_view patchVariants[] = {"set", "delete", "splice", "text"};
constexpr std::string_view syncRequestVariants[] = {"subscribe", "ack", "unsubscribe", "history"};
}  // namespace

const json::TaggedEnumNames kClientControlNames{"ClientControl", "type", clientControlVariants};
const json::TaggedEnumNames kReplyNames{"Reply", "type", replyVariants};
const json::TaggedEnumNames kDocumentNames{"Document", "surface", documentVariants};
const json::TaggedEnumNames kStreamMessageNames{"StreamMessage", "type", streamMessageVariants};
const json::TaggedEnumNames kRecordNames{"Record", "kind", recordVariants};
const json::TaggedEnumNames kDeltaNames{"Delta", "change", deltaVariants};
const json::TaggedEnumNames kChangeNames{"Change", "operation", changeVariants};
const json::TaggedEnumNames kPatchNames{"Patch", "op", patchVariants};
const json::TaggedEnumNames kSyncRequestNames{"Request", "operation", syncRequestVariants};

}  // namespace vantoril::workspace_net
