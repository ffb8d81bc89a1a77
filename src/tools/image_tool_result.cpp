#include "tools/image_tool_result.h"

#include "json/writer.h"

namespace vantoril::tools {

Result<json::Value> build_image_tool_mcp_result(const json::Value& result) {
    const json::Value* data = result.find("data");
    if (!data || !data->is_string()) return fail("Image reply is missing pixels");
    const json::Value* mime = result.find("mimeType");
    if (!mime || !mime->is_string() || mime->as_string() != "image/jpeg" || data->as_string().size() > 218456)
        return fail("Invalid or oversized image reply");
    if (!result.is_object()) return fail("Invalid image metadata");

    json::Value metadata = result;
    metadata.as_object().erase("data");
    json::Object text;
    text.set("type", "text");
    text.set("text", json::write_compact(metadata));
    json::Object image;
    image.set("type", "image");
    image.set("data", *data);
    image.set("mimeType", "image/jpeg");
    json::Object mcp;
    mcp.set("content", json::Array{json::Value(std::move(text)), json::Value(std::move(image))});
    mcp.set("isError", false);
    return json::Value(std::move(mcp));
}

}  // namespace vantoril::tools
