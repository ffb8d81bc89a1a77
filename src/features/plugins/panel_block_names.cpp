/*
 * Lists the block tag names in the order by which panel_view.cpp indexes them, 0 "heading" to 16
 * "badges".
 */
#include "features/plugins/panel_block_names.h"

namespace vantoril::plugins {

namespace {
constexpr std::string_view blockVariants[] = {"heading", "text", "markdown", "status", "table", "button", "terminal", "file", "chart", "canvas", "form", "divider", "card", "columns", "image", "meter", "badges"};
}  // namespace

const json::TaggedEnumNames kBlockNames{"Block", "type", blockVariants};

}  // namespace vantoril::plugins
