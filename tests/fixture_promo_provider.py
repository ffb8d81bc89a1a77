#!/usr/bin/env python3
"""A scripted provider for the window's smoke and demo runs: no model, no network.

    fixture_promo_provider.py NAME [--acp] [--hold-turn] [--message-peer PEER]

Speaks the Codex app-server protocol, or the Agent Client Protocol with --acp,
as newline-delimited JSON-RPC on standard input and output. Every prompt gets
one tool call and one reply: "Inspecting fixture" and "Fixture answer", or
for the demo's cast an activity and a reply of their own.
Codex: the rate-limit read is never answered, so one request stays waiting.
ACP with --hold-turn: the prompt itself stays unanswered (a turn in progress).
Codex with --message-peer: the first turn calls the dynamic tool quarryden_message
for PEER and ends once the client has answered that call.
"""
import json
import sys

args = sys.argv[1:]
name = args[0] if args else "fixture"
acp = "--acp" in args
hold_turn = "--hold-turn" in args
peer = args[args.index("--message-peer") + 1] if "--message-peer" in args[:-1] else None
turns = 0
# The turn that waits for the answer to its tool call: (request id, thread, turn).
waiting_tool_call = None

# The demo's cast answer in character: (activity, replies by turn).
CAST = {
    "Astra": ("Reading the workspace layout",
              ["Atlas will plan the launch page first; Forge builds it and Prism reviews it before we move on."]),
    "Atlas": ("Drafting the launch page plan",
              ["Plan ready: hero and signup sections, a responsive grid, accessible form controls, then focused checks."]),
    "Forge": ("Building the launch page",
              ["Launch page built from Atlas's plan. Handing the finished changes to Prism for review.",
               "Still building, and advising too: the shared form and layout components serve both streams."]),
    "Prism": ("Reviewing the launch page changes",
              ["Review done: layout and controls match the plan; two small contrast fixes before release."]),
    "Scout": ("Searching the codebase for form components",
              ["Found the form components and styles Forge can reuse for the next task."]),
    "Lens": ("Collecting earlier review notes",
             ["Gathered the accessibility checklist and earlier review notes for Prism."]),
    "Nova": ("Setting up a second stream",
             ["Second implementation stream ready to take the next feature."]),
    "Vega": ("Surveying options for the next feature",
             ["Research room set up; collecting options for the next feature."]),
    "Orbit": ("Preparing the review checklist",
              ["Review room ready; the next review checklist is prepared."]),
}


def activity():
    return CAST[name][0] if name in CAST else "Inspecting fixture"


def answer():
    if name not in CAST:
        return "Fixture answer"
    replies = CAST[name][1]
    return replies[min(turns, len(replies)) - 1]


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def reply(request_id, result):
    send({"jsonrpc": "2.0", "id": request_id, "result": result})


def notify(method, params):
    send({"jsonrpc": "2.0", "method": method, "params": params})


def finish_codex_turn(thread, turn):
    notify("item/completed", {"threadId": thread, "turnId": turn,
                              "item": {"type": "agentMessage", "id": "fixture-answer-%d" % turns,
                                       "text": answer()}})
    notify("turn/completed", {"threadId": thread, "turn": {"id": turn, "status": "completed", "items": []}})


def codex(message):
    global turns, waiting_tool_call
    method, request_id = message.get("method"), message.get("id")
    if method is None and waiting_tool_call and request_id == waiting_tool_call[0]:
        _, thread, turn = waiting_tool_call
        waiting_tool_call = None
        finish_codex_turn(thread, turn)
        return
    if request_id is None or method is None:
        return
    params = message.get("params") or {}
    if method == "initialize":
        reply(request_id, {"userAgent": "fixture-provider/" + name})
    elif method == "account/read":
        reply(request_id, {"account": None, "requiresOpenaiAuth": False})
    elif method == "account/rateLimits/read":
        pass  # left waiting on purpose
    elif method == "model/list":
        reply(request_id, {"data": []})
    elif method in ("thread/start", "thread/resume"):
        reply(request_id, {"thread": {"id": "fixture-thread-" + name}})
    elif method == "turn/start":
        turns += 1
        thread, turn = params.get("threadId"), "fixture-turn-%d" % turns
        reply(request_id, {"turn": {"id": turn, "status": "inProgress", "items": []}})
        notify("turn/started", {"threadId": thread, "turn": {"id": turn, "status": "inProgress", "items": []}})
        tool = {"type": "commandExecution", "id": "fixture-tool-%d" % turns, "command": activity(),
                "status": "completed"}
        notify("item/started", {"threadId": thread, "turnId": turn, "item": tool})
        notify("item/completed", {"threadId": thread, "turnId": turn, "item": tool})
        if peer and turns == 1:
            call = "fixture-message-%s" % name
            waiting_tool_call = (call, thread, turn)
            send({"jsonrpc": "2.0", "id": call, "method": "item/tool/call",
                  "params": {"threadId": thread, "turnId": turn, "callId": call, "tool": "quarryden_message",
                             "arguments": {"agent": peer, "text": "Please check the fixture"}}})
            return
        finish_codex_turn(thread, turn)
    else:
        reply(request_id, {})


def agent(message):
    global turns
    method, request_id = message.get("method"), message.get("id")
    if request_id is None or method is None:
        return
    params = message.get("params") or {}
    if method == "initialize":
        reply(request_id, {"protocolVersion": 1, "agentCapabilities": {"loadSession": False}, "authMethods": []})
    elif method == "session/new":
        reply(request_id, {"sessionId": "fixture-session-" + name})
    elif method == "session/prompt":
        turns += 1
        session = params.get("sessionId")
        notify("session/update", {"sessionId": session, "update": {
            "sessionUpdate": "tool_call", "toolCallId": "fixture-tool-%d" % turns, "title": activity(),
            "kind": "read", "status": "in_progress"}})
        notify("session/update", {"sessionId": session, "update": {
            "sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": answer()}}})
        if hold_turn:
            return
        notify("session/update", {"sessionId": session, "update": {
            "sessionUpdate": "tool_call_update", "toolCallId": "fixture-tool-%d" % turns, "status": "completed"}})
        reply(request_id, {"stopReason": "end_turn"})
    elif method == "session/cancel":
        pass
    else:
        reply(request_id, {})  # settings the fixture has no use for are accepted


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    try:
        message = json.loads(line)
    except ValueError:
        continue
    (agent if acp else codex)(message)
