#pragma once
// The strict JSON Schema of one manager decision with its twelve command forms.
#include "json/value.h"

namespace vantoril::tools {

// properties.commands.items.anyOf holds the command forms, each closed, each
// requiring all of its members with `id` and `op` last.
json::Value build_decision_input_schema();

}  // namespace vantoril::tools
