/*
 * Builds a JSON-RPC request, a notification and an error reply and checks the exact compact text
 * of each.
 */
#include "json/jsonrpc.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vantoril::json {
namespace {

TEST(JsonRpcEnvelopes, WriteTheirKeysInByteOrder) {
    Object params;
    // The name is set before the arguments but written after them, so the expected order does not
    // come from insertion.
    params.set("name", "echo");
    params.set("arguments", Object());
    EXPECT_EQ(write_compact(jsonrpc_request(1, "tools/call", params)),
              R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"echo"}})");
    EXPECT_EQ(write_compact(jsonrpc_notification("notifications/initialized", Object())),
              R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
    // A string id stays a string in the reply.
    EXPECT_EQ(write_compact(jsonrpc_error(Value("a-7"), -32601, "Quarryden does not serve this request")),
              R"({"error":{"code":-32601,"message":"Quarryden does not serve this request"},"id":"a-7","jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace vantoril::json
