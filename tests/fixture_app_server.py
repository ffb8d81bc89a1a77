#!/usr/bin/env python3
"""The plugin smoke run's provider: no model, no network.

    fixture_app_server.py            a Codex app server
    fixture_app_server.py --plugin   the panel plugin it registers (an MCP server)

As a Codex app server (newline-delimited JSON-RPC on standard input and output)
it answers the prompt "plugin" by calling the dynamic tool quarryden_plugin to
register the panel plugin "fixture" (this script with --plugin), and once that
call is answered it replies "plugin-smoke-ok", or the tool's failure when the
registration was refused. The rate-limit read is never answered, so one request
stays waiting.

As the plugin it serves the MCP tools list and the panel tool polvane_panel,
whose view is titled "Fixture inbox".
"""
import json
import os
import sys

SCRIPT = os.path.abspath(__file__)


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def reply(request_id, result):
    send({"jsonrpc": "2.0", "id": request_id, "result": result})


def notify(method, params):
    send({"jsonrpc": "2.0", "method": method, "params": params})


# ---- the plugin

unread = 3


def inbox_view():
    blocks = [
        {"type": "heading", "text": "Inbox"},
        {"type": "text", "text": "%d unread messages from the smoke run" % unread},
        {"type": "badges", "items": [{"text": "fixture", "tone": "ok"}, {"text": "no model"}]},
        {"type": "button", "label": "Mark all read", "action": "read"},
    ]
    return {"title": "Fixture inbox", "blocks": blocks}


def plugin(message):
    global unread
    method, request_id = message.get("method"), message.get("id")
    if request_id is None or method is None:
        return
    params = message.get("params") or {}
    if method == "initialize":
        reply(request_id, {"protocolVersion": params.get("protocolVersion", "2025-06-18"),
                           "capabilities": {"tools": {}},
                           "serverInfo": {"name": "fixture", "version": "1.0.0"}})
    elif method == "tools/list":
        reply(request_id, {"tools": [{
            "name": "polvane_panel", "description": "The fixture's inbox panel",
            "inputSchema": {"type": "object", "properties": {"action": {"type": "string"},
                                                             "form": {"type": "object"}}}}]})
    elif method == "tools/call" and params.get("name") == "polvane_panel":
        if (params.get("arguments") or {}).get("action") == "read":
            unread = 0
        reply(request_id, {"content": [{"type": "text", "text": json.dumps(inbox_view())}]})
    elif method == "ping":
        reply(request_id, {})
    else:
        send({"jsonrpc": "2.0", "id": request_id, "error": {"code": -32601, "message": "Unknown method " + method}})


# ---- the Codex app server

turns = 0
# The turn that waits for the answer to its tool call: (request id, thread, turn).
waiting_tool_call = None


def finish_turn(thread, turn, text):
    notify("item/completed", {"threadId": thread, "turnId": turn,
                              "item": {"type": "agentMessage", "id": "fixture-answer-%d" % turns, "text": text}})
    notify("turn/completed", {"threadId": thread, "turn": {"id": turn, "status": "completed", "items": []}})


def tool_outcome(message):
    """The tool's failure text, or None when it succeeded."""
    if "error" in message:
        return "quarryden_plugin failed: " + str((message.get("error") or {}).get("message"))
    result = message.get("result") or {}
    if result.get("success", False):
        return None
    texts = [item.get("text", "") for item in result.get("contentItems") or [] if isinstance(item, dict)]
    return "quarryden_plugin failed: " + " ".join(texts)


def app_server(message):
    global turns, waiting_tool_call
    method, request_id = message.get("method"), message.get("id")
    if method is None and waiting_tool_call and request_id == waiting_tool_call[0]:
        _, thread, turn = waiting_tool_call
        waiting_tool_call = None
        failure = tool_outcome(message)
        finish_turn(thread, turn, failure or "plugin-smoke-ok")
        return
    if request_id is None or method is None:
        return
    params = message.get("params") or {}
    if method == "initialize":
        reply(request_id, {"userAgent": "fixture-app-server/1"})
    elif method == "account/read":
        reply(request_id, {"account": None, "requiresOpenaiAuth": False})
    elif method == "account/rateLimits/read":
        pass  # left waiting on purpose
    elif method == "model/list":
        reply(request_id, {"data": []})
    elif method in ("thread/start", "thread/resume"):
        reply(request_id, {"thread": {"id": "fixture-thread-plugin"}})
    elif method == "turn/start":
        turns += 1
        thread, turn = params.get("threadId"), "fixture-turn-%d" % turns
        reply(request_id, {"turn": {"id": turn, "status": "inProgress", "items": []}})
        notify("turn/started", {"threadId": thread, "turn": {"id": turn, "status": "inProgress", "items": []}})
        prompt = " ".join(item.get("text", "") for item in params.get("input") or [] if isinstance(item, dict))
        if prompt.strip() != "plugin":
            finish_turn(thread, turn, "Say \"plugin\" to register the fixture plugin")
            return
        call = "fixture-plugin-register-%d" % turns
        waiting_tool_call = (call, thread, turn)
        send({"jsonrpc": "2.0", "id": call, "method": "item/tool/call",
              "params": {"threadId": thread, "turnId": turn, "callId": call, "tool": "quarryden_plugin",
                         "arguments": {"operation": "register", "name": "fixture", "command": sys.executable,
                                       "args": [SCRIPT, "--plugin"], "panel": True}}})
    else:
        reply(request_id, {})


handler = plugin if "--plugin" in sys.argv[1:] else app_server
for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if isinstance(message, dict):
        handler(message)
