#pragma once
// A JSON value as nested sections: a scalar as its text, an object as one
// section per member titled with its key, an array as one per element titled
// with its 1-based position.
#include "json/value.h"

namespace vantoril::ui {

// Draws `value` at the cursor.
void draw_json_value_tree(const json::Value& value);

}  // namespace vantoril::ui
