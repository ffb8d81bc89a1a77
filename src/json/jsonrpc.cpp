/*
 * Builds the three JSON-RPC envelopes member by member; only the notification has no id, which
 * marks it as needing no answer.
 */
#include "json/jsonrpc.h"

#include <utility>

namespace vantoril::json {

Value jsonrpc_error(const Value& id, std::int64_t code, std::string_view message) {
    Object error;
    error.set("code", code);
    error.set("message", message);
    Object o;
    o.set("error", std::move(error));
    // The id is any JSON value, so a string or null can be echoed as well.
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    return o;
}

Value jsonrpc_request(std::uint64_t id, std::string_view method, Value params) {
    Object o;
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    o.set("method", method);
    o.set("params", std::move(params));
    return o;
}

Value jsonrpc_notification(std::string_view method, Value params) {
    Object o;
    o.set("jsonrpc", "2.0");
    o.set("method", method);
    o.set("params", std::move(params));
    return o;
}

}  // namespace vantoril::json
