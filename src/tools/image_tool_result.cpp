/*
 * Repacks an image reply into the content shapes of two clients, MCP and Codex. Both builders
 * first go through one shared check that splits the reply into metadata text and pixels, so they
 * accept and refuse the same replies.
 */
#include "tools/image_tool_result.h"

#include "json/writer.h"

namespace vantoril::tools {

namespace {

struct ImageParts {
    std::string metadata;  // the reply without its pixels, as compact JSON
    // Points into the caller's reply, which must outlive this struct.
    const json::Value* data = nullptr;
};

Result<ImageParts> image_parts(const json::Value& result) {
    const json::Value* data = result.find("data");
    if (!data || !data->is_string()) return fail("Image reply is missing pixels");
    const json::Value* mime = result.find("mimeType");
    // The limit counts the encoded text, not decoded bytes: 218456 characters pass, 218457 fail.
    if (!mime || !mime->is_string() || mime->as_string() != "image/jpeg" || data->as_string().size() > 218456)
        return fail("Invalid or oversized image reply");
    if (!result.is_object()) return fail("Invalid image metadata");
    // Erasing from a copy keeps the caller's reply whole and `data` valid.
    json::Value metadata = result;
    metadata.as_object().erase("data");
    return ImageParts{json::write_compact(metadata), data};
}

}  // namespace

Result<json::Value> build_image_tool_mcp_result(const json::Value& result) {
    ImageParts parts = VANTORIL_TRY(image_parts(result));
    json::Object text;
    text.set("type", "text");
    text.set("text", std::move(parts.metadata));
    json::Object image;
    image.set("type", "image");
    image.set("data", *parts.data);
    // The literal is accurate because image_parts refuses any other type.
    image.set("mimeType", "image/jpeg");
    json::Object mcp;
    mcp.set("content", json::Array{json::Value(std::move(text)), json::Value(std::move(image))});
    mcp.set("isError", false);
    return json::Value(std::move(mcp));
}

Result<json::Array> build_image_tool_codex_items(const json::Value& result) {
    ImageParts parts = VANTORIL_TRY(image_parts(result));
    json::Object text;
    text.set("type", "inputText");
    text.set("text", std::move(parts.metadata));
    json::Object image;
    image.set("type", "inputImage");
    // The pixels go in unchanged, so they must already be base64 text.
    image.set("imageUrl", "data:image/jpeg;base64," + parts.data->as_string());
    return json::Array{json::Value(std::move(text)), json::Value(std::move(image))};
}

}  // namespace vantoril::tools
