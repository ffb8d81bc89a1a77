#include "agents/acp/acp_wire.h"

#include "json/jsonrpc.h"
#include "json/record.h"

namespace vantoril::agents::wire {

namespace {

using json::field;
using json::FieldDesc;
using json::omit_empty;
using json::Presence;
using json::RecordDesc;

struct FsCapabilities {
    bool readTextFile = false;
    bool writeTextFile = false;
};
const RecordDesc& json_record(FsCapabilities*) {
    static const FieldDesc fields[] = {field<&FsCapabilities::readTextFile>("readTextFile"),
                                       field<&FsCapabilities::writeTextFile>("writeTextFile")};
    static const RecordDesc desc{"struct FsCapabilities", fields};
    return desc;
}

struct ClientCapabilities {
    FsCapabilities fs;
    bool terminal = false;
};
const RecordDesc& json_record(ClientCapabilities*) {
    static const FieldDesc fields[] = {field<&ClientCapabilities::fs>("fs"),
                                       field<&ClientCapabilities::terminal>("terminal")};
    static const RecordDesc desc{"struct ClientCapabilities", fields};
    return desc;
}

struct ClientInfo {
    std::string name;
    std::string title;
    std::string version;
};
const RecordDesc& json_record(ClientInfo*) {
    static const FieldDesc fields[] = {field<&ClientInfo::name>("name"), field<&ClientInfo::title>("title"),
                                       field<&ClientInfo::version>("version")};
    static const RecordDesc desc{"struct ClientInfo", fields};
    return desc;
}

struct InitializeParams {
    ClientCapabilities clientCapabilities;
    ClientInfo clientInfo;
    std::uint64_t protocolVersion = 1;
};
const RecordDesc& json_record(InitializeParams*) {
    static const FieldDesc fields[] = {field<&InitializeParams::clientCapabilities>("clientCapabilities"),
                                       field<&InitializeParams::clientInfo>("clientInfo"),
                                       field<&InitializeParams::protocolVersion>("protocolVersion")};
    static const RecordDesc desc{"struct InitializeParams", fields};
    return desc;
}

struct AuthenticateParams {
    std::string methodId;
};
const RecordDesc& json_record(AuthenticateParams*) {
    static const FieldDesc fields[] = {field<&AuthenticateParams::methodId>("methodId")};
    static const RecordDesc desc{"struct AuthenticateParams", fields};
    return desc;
}

struct EnvVariable {
    std::string name;
    std::string value;
};
const RecordDesc& json_record(EnvVariable*) {
    static const FieldDesc fields[] = {field<&EnvVariable::name>("name"), field<&EnvVariable::value>("value")};
    static const RecordDesc desc{"struct EnvVariable", fields};
    return desc;
}

struct McpServerRecord {
    std::vector<std::string> args;
    std::string command;
    std::vector<EnvVariable> env;
    std::string name;
};
const RecordDesc& json_record(McpServerRecord*) {
    static const FieldDesc fields[] = {field<&McpServerRecord::args>("args"), field<&McpServerRecord::command>("command"),
                                       field<&McpServerRecord::env>("env"), field<&McpServerRecord::name>("name")};
    static const RecordDesc desc{"struct McpServer", fields};
    return desc;
}

struct SessionParams {
    std::optional<json::Value> meta;
    std::string cwd;
    json::Value mcpServers;
    std::optional<std::string> sessionId;
};
const RecordDesc& json_record(SessionParams*) {
    static const FieldDesc fields[] = {omit_empty(field<&SessionParams::meta>("_meta", Presence::Optional)),
                                       field<&SessionParams::cwd>("cwd"),
                                       field<&SessionParams::mcpServers>("mcpServers"),
                                       omit_empty(field<&SessionParams::sessionId>("sessionId", Presence::Optional))};
    static const RecordDesc desc{"struct SessionParams", fields};
    return desc;
}

struct TextBlock {
    std::string text;
    std::string type = "text";
};
const RecordDesc& json_record(TextBlock*) {
    static const FieldDesc fields[] = {field<&TextBlock::text>("text"), field<&TextBlock::type>("type")};
    static const RecordDesc desc{"struct TextBlock", fields};
    return desc;
}

struct PromptParams {
    std::vector<TextBlock> prompt;
    std::string sessionId;
};
const RecordDesc& json_record(PromptParams*) {
    static const FieldDesc fields[] = {field<&PromptParams::prompt>("prompt"),
                                       field<&PromptParams::sessionId>("sessionId")};
    static const RecordDesc desc{"struct PromptParams", fields};
    return desc;
}

struct SessionRef {
    std::string sessionId;
};
const RecordDesc& json_record(SessionRef*) {
    static const FieldDesc fields[] = {field<&SessionRef::sessionId>("sessionId")};
    static const RecordDesc desc{"struct SessionRef", fields};
    return desc;
}

struct SetModeParams {
    std::string modeId;
    std::string sessionId;
};
const RecordDesc& json_record(SetModeParams*) {
    static const FieldDesc fields[] = {field<&SetModeParams::modeId>("modeId"),
                                       field<&SetModeParams::sessionId>("sessionId")};
    static const RecordDesc desc{"struct SetModeParams", fields};
    return desc;
}

struct SetModelParams {
    std::string modelId;
    std::string sessionId;
};
const RecordDesc& json_record(SetModelParams*) {
    static const FieldDesc fields[] = {field<&SetModelParams::modelId>("modelId"),
                                       field<&SetModelParams::sessionId>("sessionId")};
    static const RecordDesc desc{"struct SetModelParams", fields};
    return desc;
}

struct SetConfigOptionParams {
    std::string configId;
    std::string sessionId;
    std::string value;
};
const RecordDesc& json_record(SetConfigOptionParams*) {
    static const FieldDesc fields[] = {field<&SetConfigOptionParams::configId>("configId"),
                                       field<&SetConfigOptionParams::sessionId>("sessionId"),
                                       field<&SetConfigOptionParams::value>("value")};
    static const RecordDesc desc{"struct SetConfigOptionParams", fields};
    return desc;
}

struct KiroOptionsParams {
    std::string command;
    std::string partial;
    std::string sessionId;
};
const RecordDesc& json_record(KiroOptionsParams*) {
    static const FieldDesc fields[] = {field<&KiroOptionsParams::command>("command"),
                                       field<&KiroOptionsParams::partial>("partial"),
                                       field<&KiroOptionsParams::sessionId>("sessionId")};
    static const RecordDesc desc{"struct KiroOptionsParams", fields};
    return desc;
}

struct KiroArgs {
    std::string value;
};
const RecordDesc& json_record(KiroArgs*) {
    static const FieldDesc fields[] = {field<&KiroArgs::value>("value")};
    static const RecordDesc desc{"struct KiroArgs", fields};
    return desc;
}

struct KiroCommand {
    KiroArgs args;
    std::string command;
};
const RecordDesc& json_record(KiroCommand*) {
    static const FieldDesc fields[] = {field<&KiroCommand::args>("args"), field<&KiroCommand::command>("command")};
    static const RecordDesc desc{"struct KiroCommand", fields};
    return desc;
}

struct KiroExecuteParams {
    KiroCommand command;
    std::string sessionId;
};
const RecordDesc& json_record(KiroExecuteParams*) {
    static const FieldDesc fields[] = {field<&KiroExecuteParams::command>("command"),
                                       field<&KiroExecuteParams::sessionId>("sessionId")};
    static const RecordDesc desc{"struct KiroExecuteParams", fields};
    return desc;
}

}  // namespace

json::Value initialize_params() {
    InitializeParams p;
    p.clientInfo = {"brinmarsh_quarryden", "Brinmarsh Quarryden", "0.1.4"};
    return json::write_to_value(p);
}

json::Value authenticate_params(std::string_view method_id) {
    return json::write_to_value(AuthenticateParams{std::string(method_id)});
}

json::Value acp_mcp_server_object(const McpServer& server) {
    McpServerRecord r{server.args, server.command, {}, server.name};
    for (const auto& [name, value] : server.env) r.env.push_back({name, value});
    return json::write_to_value(r);
}

json::Value mcp_servers(const std::vector<McpServer>& servers) {
    json::Array objects;
    for (const auto& s : servers) objects.push_back(acp_mcp_server_object(s));
    return json::Value(std::move(objects));
}

json::Value new_session_params(const std::string& cwd, json::Value mcp_servers) {
    return json::write_to_value(SessionParams{std::nullopt, cwd, std::move(mcp_servers), std::nullopt});
}

json::Value load_session_params(const std::string& session_id, const std::string& cwd, json::Value mcp_servers) {
    return json::write_to_value(SessionParams{std::nullopt, cwd, std::move(mcp_servers), session_id});
}

json::Value prompt_params(const std::string& session_id, std::string_view text) {
    return json::write_to_value(PromptParams{{TextBlock{std::string(text)}}, session_id});
}

json::Value session_ref(const std::string& session_id) { return json::write_to_value(SessionRef{session_id}); }

json::Value set_mode_params(const std::string& session_id, const std::string& mode_id) {
    return json::write_to_value(SetModeParams{mode_id, session_id});
}

json::Value set_model_params(const std::string& session_id, const std::string& model_id) {
    return json::write_to_value(SetModelParams{model_id, session_id});
}

json::Value set_config_option_params(const std::string& session_id, const std::string& option_id,
                                     const std::string& value) {
    return json::write_to_value(SetConfigOptionParams{option_id, session_id, value});
}

json::Value kiro_effort_options_params(const std::string& session_id) {
    return json::write_to_value(KiroOptionsParams{"effort", "", session_id});
}

json::Value kiro_effort_execute_params(const std::string& session_id, const std::string& level) {
    return json::write_to_value(KiroExecuteParams{KiroCommand{KiroArgs{level}, "effort"}, session_id});
}

json::Value request(std::uint64_t id, std::string_view method, json::Value params) {
    json::Object o;
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    o.set("method", method);
    o.set("params", std::move(params));
    return o;
}

json::Value notification(std::string_view method, json::Value params) {
    json::Object o;
    o.set("jsonrpc", "2.0");
    o.set("method", method);
    o.set("params", std::move(params));
    return o;
}

namespace {

json::Value permission_reply(const json::Value& id, json::Object outcome) {
    json::Object result;
    result.set("outcome", std::move(outcome));
    json::Object o;
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    o.set("result", std::move(result));
    return o;
}

}  // namespace

json::Value cancelled_permission_reply(const json::Value& id) {
    json::Object outcome;
    outcome.set("outcome", "cancelled");
    return permission_reply(id, std::move(outcome));
}

json::Value selected_permission_reply(const json::Value& id, std::string_view option_id) {
    json::Object outcome;
    outcome.set("optionId", std::string(option_id));
    outcome.set("outcome", "selected");
    return permission_reply(id, std::move(outcome));
}

json::Value error_reply(const json::Value& id, std::int64_t code, std::string_view message) {
    return json::jsonrpc_error(id, code, message);
}

}  // namespace vantoril::agents::wire
