#include "document_sync/remote_messages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "json/writer.h"

namespace vantoril::document_sync {
namespace {

std::string error_of(const Result<ClientControl>& r) { return r ? "" : r.error(); }

TEST(RemoteMessages, ClientControlForms) {
    workspace_net::Action action;
    action.value.emplace<workspace_net::Action::RetireAgent>(workspace_net::Action::RetireAgent{3, 4});
    const ClientControl command{ClientControl::CommandMessage{Command{1, "c", "w", "h", action}}};
    const std::string text = write_client_control(command);
    EXPECT_EQ(text, R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"retire_agent","agent":3,"generation":4}}})");
    EXPECT_EQ(*read_client_control(text), command);
    // The action's tag may be a variant index inside a command; the message's may not.
    EXPECT_TRUE(read_client_control(R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":20,"agent":3,"generation":4}}})"));
    EXPECT_FALSE(read_client_control(R"({"type":1,"command":{}})"));
    EXPECT_NE(error_of(read_client_control(R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"},"extra":1}})"))
                  .find("unknown field `extra`, expected one of `version`, `id`, `workspace`, `incarnation`, `action`"),
              std::string::npos);
    EXPECT_NE(error_of(read_client_control(R"({"type":"raw"})")).find("unknown variant `raw`, expected one of `sync`, `command`, `receipt_query`, `read`"),
              std::string::npos);
    EXPECT_NE(error_of(read_client_control(R"({"type":"receipt_query","id":"a"} x)")).find("trailing characters"), std::string::npos);

    const ClientControl read{ClientControl::Read{"polvane-document-sync-v1", PageRequest{Document{Document::Workspace{}}, std::nullopt, 0, 12288}}};
    EXPECT_EQ(write_client_control(read),
              R"({"type":"read","id":"polvane-document-sync-v1","request":{"document":{"surface":"workspace"},"revision":null,"offset":0,"limit":12288}})");
    EXPECT_EQ(*read_client_control(write_client_control(read)), read);
    const ClientControl sync{ClientControl::Sync{"s", SyncRequest{AckRequest{3, Cursor{"e", 2}, std::nullopt}}}};
    EXPECT_EQ(write_client_control(sync),
              R"({"type":"sync","id":"s","request":{"operation":"ack","delivery":3,"cursor":{"epoch":"e","sequence":2},"lower":null}})");
    EXPECT_EQ(*read_client_control(write_client_control(sync)), sync);
}

TEST(RemoteMessages, ReplyReaderEdgeCases) {
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {R"({"type":"host_clock","now_ms":1700000000000})", true},
        {R"({"now_ms":1700000000000,"type":"host_clock"})", true},
        {R"({"type":"host_clock"})", false},
        {R"({"type":"host_clock","now_ms":5,"id":"r1"})", false},
        {R"({"type":"host_clock","now_ms":-1})", false},
        {R"({"type":"host_clock","now_ms":1.5})", false},
        {R"({"type":2,"now_ms":5})", false},
        {R"({"type":"SyncSample"})", false},
        {R"({"type":"HostClock","now_ms":5})", false},
        {R"(["command_refused","r1","Host request queue is full; request was not dispatched"])", true},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":null},"detail":""})", true},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":{}},"detail":""})", true},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":1},"detail":""})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":{},"detail":""})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":null,"failed":null},"detail":""})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":"completed"})", false},
        {R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":65535})", true},
        {R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":65536})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":9},"revision":"r","offset":20000,"total":10,"bytes":[0,255]}})", true},
        {R"({"type":"document_page","id":"p","page":[{"surface":"plans"},"r",0,3,[1,2,3]]})", true},
        {R"({"type":"document_page","id":"p","page":[{"surface":"plans"},"r",0,3]})", false},
        {R"({"type":"document_page","id":"p","page":[{"surface":"plans"},"r",0,3,[1],1]})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":"plans"},"revision":"r","offset":0,"total":3,"bytes":[256]}})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":"plans"},"revision":"r","offset":0,"total":3,"bytes":"abc"}})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_reply(c.text).ok(), c.reads) << c.text;
    EXPECT_EQ(write_reply(Reply{Reply::DocumentPage{"r1", Page{Document{Document::Plans{}}, "v", 0, 3, {1, 2, 3}}}}),
              R"({"type":"document_page","id":"r1","page":{"document":{"surface":"plans"},"revision":"v","offset":0,"total":3,"bytes":[1,2,3]}})");
}

// A selector held inside a message refuses a repeated tag or field key, as one
// read from its own text does; a JSON value in the message keeps the last.
TEST(RemoteMessages, RepeatedKeysInHeldRecordsAreRefused) {
    const std::string read_head = R"({"type":"read","id":"r","request":{"document":)";
    const std::string read_tail = R"(,"revision":null,"offset":0,"limit":1}})";
    const std::string page_head = R"({"type":"document_page","id":"p","page":{"document":)";
    const std::string page_tail = R"(,"revision":"r","offset":0,"total":1,"bytes":[1]}})";
    struct Case {
        const char* selector;
        const char* refusal;  // empty: read
    };
    const Case cases[] = {
        {R"({"surface":"plan","name":"release"})", ""},
        {R"({"surface":"plan","name":"release","name":"notes"})", "duplicate field `name`"},
        {R"({"surface":"plans","surface":"plans"})", "duplicate field `surface`"},
        {R"({"surface":"plans","surface":"plan","name":"a"})", "duplicate field `surface`"},
        {R"({"surface":"terminal","agent":3,"scroll":1,"scroll":1})", "duplicate field `scroll`"},
        {R"({"agent":2,"surface":"image","path":"a","agent":2})", "duplicate field `agent`"},
        {R"({"surface":"workspace","agent":3,"agent":4})", ""},
    };
    for (const Case& c : cases) {
        for (const std::string& text : {read_head + c.selector + read_tail, std::string("[\"read\",\"r\",[") +
                                                                                 c.selector + ",null,0,1]]"}) {
            auto control = read_client_control(text);
            EXPECT_EQ(error_of(control).substr(0, std::strlen(c.refusal)), c.refusal) << text;
            EXPECT_EQ(control.ok(), *c.refusal == 0) << text;
        }
        auto reply = read_reply(page_head + c.selector + page_tail);
        EXPECT_EQ(reply.ok(), *c.refusal == 0) << c.selector;
    }
    // The record around the selector refuses its own repeats too.
    EXPECT_FALSE(read_client_control(read_head + R"({"surface":"plans"},"revision":null,"offset":0,"offset":0,"limit":1}})"));
    // An object of JSON values keeps the last of a repeated key, nested ones included.
    auto panel = read_client_control(
        R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"plugin_panel","plugin":3,"action":"go","form":{"a":1,"a":{"x":1,"y":[{"z":1,"z":2}],"x":2}}}}})");
    ASSERT_TRUE(panel) << panel.error();
    const auto& form = std::get<workspace_net::Action::PluginPanel>(
                           std::get<ClientControl::CommandMessage>(panel->value).command.action.value)
                           .form;
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(json::write_compact(form.at("a")), R"({"x":2,"y":[{"z":2}]})");
}

}  // namespace
}  // namespace vantoril::document_sync
