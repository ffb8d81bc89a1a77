#pragma once
// The tag-keyed enums of the workspace command channel and the document stream:
// their names, tag keys and variant names in declared order.
#include "json/tagged_enum_names.h"

namespace vantoril::workspace_net {

// Declared with the Action record (remote_actions.cpp).
extern const json::TaggedEnumNames kActionNames;
extern const json::TaggedEnumNames kClientControlNames;
extern const json::TaggedEnumNames kReplyNames;
extern const json::TaggedEnumNames kDocumentNames;
extern const json::TaggedEnumNames kStreamMessageNames;
extern const json::TaggedEnumNames kRecordNames;
extern const json::TaggedEnumNames kDeltaNames;
extern const json::TaggedEnumNames kChangeNames;
extern const json::TaggedEnumNames kPatchNames;
// The document-sync request (the page request shares the name).
extern const json::TaggedEnumNames kSyncRequestNames;

}  // namespace vantoril::workspace_net
