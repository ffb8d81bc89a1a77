#pragma once
// The requests a viewer sends on the dictation channel, tagged by "op".
#include "json/tagged_enum_names.h"

namespace vantoril::dictation {

extern const json::TaggedEnumNames kRequestNames;

}  // namespace vantoril::dictation
