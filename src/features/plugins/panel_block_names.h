#pragma once
// The blocks of a plugin panel's view tree, tagged by "type".
#include "json/tagged_enum_names.h"

namespace vantoril::plugins {

extern const json::TaggedEnumNames kBlockNames;

}  // namespace vantoril::plugins
