#include "json/jsonrpc.h"

#include <utility>

namespace vantoril::json {

Value jsonrpc_error(const Value& id, std::int64_t code, std::string_view message) {
    Object error;
    error.set("code", code);
    error.set("message", message);
    Object o;
    o.set("error", std::move(error));
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    return o;
}

}  // namespace vantoril::json
