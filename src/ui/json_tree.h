#pragma once
// A JSON value as a tree of labelled rows: scalars as text, arrays and
// objects as rows that open onto their members.
#include <string_view>

#include "json/value.h"

namespace vantoril::ui {

// Draws `value` at the cursor, its rows labelled `label` and below.
void draw_json_value_tree(std::string_view label, const json::Value& value);

}  // namespace vantoril::ui
