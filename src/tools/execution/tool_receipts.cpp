/*
 * Answers re-sent tool calls from stored receipts and builds the reply to a call once its outcome
 * is committed. Before a call runs, the replay functions digest its request, look up a record and
 * turn it into an answer; an empty optional means the call has to run. Afterwards
 * commit_tool_receipt looks the record up again: the record decides class, digest and size, while
 * the outcome supplies the body or the error text. The two phases are joined by answered_by, which
 * the caller carries from replay to commit. commit_codex_tool_receipt wraps the commit and swaps
 * large or uncertain answers for a short summary.
 */
#include "tools/execution/tool_receipts.h"

#include <variant>

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_receipts.h"

namespace vantoril::tools {
namespace {

using manager::ReceiptClass;

json::Value object_of(std::vector<std::pair<std::string, json::Value>> members) {
    json::Object object;
    for (auto& [key, value] : members) object.set(std::move(key), std::move(value));
    return json::Value(std::move(object));
}

// A JSON string body read back as its text; an intent's text.
std::optional<std::string> body_string(const std::string& body) {
    // The intent is tried first, so a body that reads as one yields its text. Otherwise only a
    // JSON string counts: "disk full" in quotes gives disk full, while {"a":1} gives none and the
    // callers use their fallback text.
    if (auto intent = manager::read_tool_intent(body)) return intent->text;
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_string()) return std::nullopt;
    return parsed->as_string();
}

AppToolReply error_reply(std::string outcome_class, std::string receipt_id, std::string error) {
    AppToolReply reply;
    reply.outcome_class = std::move(outcome_class);
    reply.receipt_id = std::move(receipt_id);
    // Digest and size are taken before the error is moved into the reply; after the move the
    // string no longer reliably holds the text. The size counts the raw text, without JSON quotes.
    reply.digest = base::fnv1a_hex_digest(error);
    reply.total_bytes = error.size();
    reply.error = std::move(error);
    return reply;
}

}  // namespace

// These names also become reply.outcome_class, which commit_codex_tool_receipt compares with
// "applied" and "failed"; renaming one means changing both places.
std::string_view receipt_class_name(ReceiptClass receipt_class) {
    switch (receipt_class) {
        case ReceiptClass::Applied: return "applied";
        case ReceiptClass::Failed: return "failed";
        case ReceiptClass::Uncertain: return "uncertain";
    }
    // Reached only by a value outside the enumerators, which then reads as the class that promises
    // neither an effect nor its absence.
    return "uncertain";
}

std::string outcome_text(const Result<json::Value>& outcome) {
    if (outcome) return json::write_compact(*outcome);
    std::string text;
    // Adds quotes and escapes, so the text is longer than the error itself: the error busy (4
    // bytes) comes out as 6.
    json::append_json_string(text, outcome.error());
    return text;
}

// For example ["quarryden_report",{"a":1}]. The call ID is left out on purpose of the comparison:
// a record found by ID whose digest differs belongs to another request.
std::string canonical_request_text(const ToolCall& call) {
    std::string text = "[";
    json::append_json_string(text, call.tool);
    text.push_back(',');
    text.append(json::write_compact(call.arguments));
    text.push_back(']');
    return text;
}

// The result is compared with digests kept in stored records, so changing the canonical text or
// the hash makes earlier receipts look like conflicting replays.
std::string tool_call_digest(const ToolCall& call) { return base::fnv1a_hex_digest(canonical_request_text(call)); }

bool is_mutating_tool_call(const ToolCall& call, const ToolTable& tools) {
    const AgentTool* tool = tools.find(call.tool);
    // A tool without a row counts as mutating and so takes the receipt path. The arguments matter
    // too: one tool may read with some arguments and change state with others.
    return !tool || !is_read_only_call(*tool, call.arguments);
}

// Namespace ns1 and call c7 give native:ns1:c7; an empty namespace gives native::c7.
// commit_tool_receipt matches this exact string against the decision_id of kept outcomes, so the
// format is part of stored data.
std::string make_receipt_id(std::string_view namespace_name, std::string_view call_id) {
    return "native:" + std::string(namespace_name) + ":" + std::string(call_id);
}

Result<json::Value> build_stored_receipt_reply(ReceiptClass receipt_class, std::string_view receipt_id,
                                               std::string_view detail) {
    json::Value object = object_of({{"body_unavailable", json::Value(true)},
                                    {"class", json::Value(std::string(receipt_class_name(receipt_class)))},
                                    {"detail", json::Value(std::string(detail))},
                                    {"receipt_id", json::Value(std::string(receipt_id))}});
    if (receipt_class == ReceiptClass::Applied) return object;
    // The same object travels as failure text here. The uncertain code must stay on it, because
    // commit_tool_receipt treats a failure with any other code as a plain refusal when no record
    // is found.
    return fail(receipt_class == ReceiptClass::Uncertain ? FailureCode::uncertain : FailureCode::none,
                json::write_compact(object));
}

namespace {

// The answer a stored record gives the call whose digest is `digest`; none
// without a record.
std::optional<Result<json::Value>> answer_from_receipt(const manager::ReceiptLookup& found, std::string_view digest,
                                                       std::string_view call_id) {
    if (const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found)) {
        // Built from the record's own namespace, not the caller's current one:
        // replay_committed_tool_receipt also finds records by agent alone.
        const std::string receipt_id = make_receipt_id(receipt->namespace_, call_id);
        // Checked before the body is touched, so a call ID reused for another request never
        // receives the first request's result.
        if (receipt->canonical_digest != digest) return Result<json::Value>(fail(std::string(kConflictingReplayRefusal)));
        // Without a body only the class and the ID can be told. An applied call still answers as a
        // success, with body_unavailable set.
        if (!receipt->body) return build_stored_receipt_reply(receipt->class_, receipt_id, "Known call was not re-executed");
        switch (receipt->class_) {
            case ReceiptClass::Uncertain:
                return Result<json::Value>(fail(FailureCode::uncertain,
                                                "uncertain, effect may exist: " +
                                                    body_string(*receipt->body).value_or("stored uncertain outcome") +
                                                    "; reconcile before retrying"));
            case ReceiptClass::Failed:
                return Result<json::Value>(fail(body_string(*receipt->body).value_or("Stored tool failure")));
            case ReceiptClass::Applied: {
                auto parsed = json::parse(*receipt->body);
                // A stored body that does not parse is answered with the parse failure. Returning
                // none here would run an applied call a second time.
                if (!parsed) return Result<json::Value>(parsed.failure());
                return Result<json::Value>(std::move(*parsed));
            }
        }
    }
    // A tombstone has the digest and class but no body to replay, so it gets the same answer as a
    // receipt without one.
    if (const auto* tombstone = std::get_if<manager::ReceiptTombstone>(&found.found)) {
        if (tombstone->canonical_digest != digest)
            return Result<json::Value>(fail(std::string(kConflictingReplayRefusal)));
        return build_stored_receipt_reply(tombstone->class_, make_receipt_id(tombstone->namespace_, call_id),
                                          "Known call was not re-executed");
    }
    // No record is left, but the lookup says one may have been dropped. The call may have run, so
    // it is answered as uncertain instead of none.
    if (found.forgotten) return Result<json::Value>(fail(FailureCode::uncertain, std::string(kForgottenReceipt)));
    return std::nullopt;
}

// The answer of `found`, which is kept in `answered_by` (without a body) when it answers.
std::optional<Result<json::Value>> answer_and_keep(manager::ReceiptLookup found, std::string_view digest,
                                                   std::string_view call_id, manager::ReceiptLookup* answered_by) {
    // The answer is built before the body is dropped below, since it reads that body. A forgotten
    // call answers too, so its empty record with the forgotten flag is also kept for the commit.
    auto answer = answer_from_receipt(found, digest, call_id);
    if (answer && answered_by) {
        if (auto* receipt = std::get_if<manager::ToolReceipt>(&found.found)) receipt->body.reset();
        *answered_by = std::move(found);
    }
    return answer;
}

}  // namespace

std::optional<Result<json::Value>> replay_tool_receipt(const manager::ManagerSnapshot& state, std::uint64_t actor,
                                                       std::string_view namespace_name, const ToolCall& call,
                                                       manager::ReceiptLookup* answered_by) {
    // Comes before the lookup, so a call without room is refused whether or not a record exists,
    // and answered_by stays untouched.
    if (!manager::has_receipt_namespace_room(state, actor, namespace_name))
        return Result<json::Value>(fail(std::string(kNamespaceCapacityRefusal)));
    const std::string digest = tool_call_digest(call);
    return answer_and_keep(manager::find_agent_tool_receipt(state, actor, namespace_name, call.call_id, digest),
                           digest, call.call_id, answered_by);
}

std::optional<Result<json::Value>> replay_committed_tool_receipt(const manager::ManagerSnapshot& state,
                                                                 std::uint64_t actor, const ToolCall& call,
                                                                 manager::ReceiptLookup* answered_by) {
    const std::string digest = tool_call_digest(call);
    // Searches by agent and call ID with no namespace given, and makes no check for room. The
    // answer rules are those of replay_tool_receipt.
    return answer_and_keep(manager::find_committed_tool_receipt(state, actor, call.call_id, digest), digest,
                           call.call_id, answered_by);
}

// The digest must be that of the same request that was replayed or run, as it decides whether the
// found record belongs to this call. The record is sought in three places in turn: the state,
// answered_by, then the kept outcomes.
AppToolReply commit_tool_receipt(const manager::ManagerSnapshot& state, std::string_view storage_error,
                                 std::uint64_t actor, std::string_view session_id, std::string_view call_id,
                                 std::string_view digest, bool mutating, const Result<json::Value>& outcome,
                                 const manager::ReceiptLookup& answered_by) {
    const std::string namespace_name =
        manager::find_receipt_namespace_by_session(state, actor, session_id).value_or(std::string());
    // A read has no effect to make durable, so neither the storage error nor a receipt is
    // consulted and the reply names no receipt ID.
    if (!mutating) {
        AppToolReply reply;
        reply.total_bytes = outcome_text(outcome).size();
        if (outcome) {
            reply.outcome_class = "applied";
            reply.result = *outcome;
            // A successful read carries the digest of a fixed text, not of its result, so equal
            // digests here say nothing about equal results.
            reply.digest = base::fnv1a_hex_digest("read-only");
            reply.total_bytes = json::write_compact(*outcome).size();
        } else {
            reply.outcome_class = "failed";
            reply.error = outcome.error();
            reply.digest = base::fnv1a_hex_digest(outcome.error());
            reply.total_bytes = outcome.error().size();
        }
        return reply;
    }
    std::string receipt_id = make_receipt_id(namespace_name, call_id);
    manager::ReceiptLookup found = manager::find_agent_tool_receipt(state, actor, namespace_name, call_id, digest);
    // A record gone since it answered the call (another agent's calls pushed
    // it out before this commit) answers still: the call ran nothing.
    if (std::holds_alternative<std::monostate>(found.found)) {
        found.found = answered_by.found;
        // Either lookup's flag is enough. It matters when answered_by holds no record either, only
        // the news that one was dropped.
        found.forgotten = found.forgotten || answered_by.forgotten;
    }
    // The tools that keep an outcome under the receipt ID answer a re-send
    // from it once the receipt went: it is the call's applied record.
    if (std::holds_alternative<std::monostate>(found.found))
        for (const manager::CommandOutcome& o : state.outcomes)
            if (o.manager_id == actor && o.decision_id == receipt_id && o.success &&
                base::fnv1a_hex_digest(o.canonical_payload) == digest) {
                // Only successful outcomes match, hence applied. Size and digest come from the
                // message, so the message done gives 4 bytes, and the body stays empty. The digest
                // was matched in the condition, so the conflict check further down passes.
                found.found = manager::ToolReceipt{namespace_name, std::string(call_id), actor, std::string(digest),
                                                   ReceiptClass::Applied, std::nullopt, o.message.size(),
                                                   base::fnv1a_hex_digest(o.message)};
                break;
            }
    // Comes before the found record is used: a record in memory proves nothing lasting while the
    // state could not be saved. Refusals are answered as uncertain here too.
    if (!storage_error.empty())
        return error_reply("uncertain", receipt_id,
                           "uncertain, effect may exist: durable receipt commit failed: " + std::string(storage_error));
    if (std::holds_alternative<std::monostate>(found.found)) {
        // A call whose record was dropped was answered so, and ran nothing.
        if (found.forgotten && !outcome) return error_reply("uncertain", receipt_id, outcome.error());
        // A call refused before it could act left no receipt: the refusal is its answer.
        if (!outcome && outcome.code() != FailureCode::uncertain) return error_reply("failed", "", outcome.error());
        // Left are a success without a record and an uncertain failure without one. Neither can be
        // called applied or failed, and no receipt ID is given because there is nothing to read
        // under it.
        AppToolReply reply;
        reply.outcome_class = "uncertain";
        reply.error = "Effect may exist but its durable receipt is unavailable";
        reply.total_bytes = reply.error->size();
        reply.digest = base::fnv1a_hex_digest(outcome ? std::string_view("read-only") : std::string_view(outcome.error()));
        return reply;
    }
    ReceiptClass stored_class = ReceiptClass::Applied;
    std::string stored_canonical, stored_digest;
    // Stays 0 for a tombstone, whose branch below sets no size.
    std::uint64_t stored_bytes = 0;
    if (const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found)) {
        stored_class = receipt->class_;
        stored_canonical = receipt->canonical_digest;
        stored_digest = receipt->digest;
        stored_bytes = receipt->total_bytes;
        // Replaces the ID built from the session's namespace, so the reply names the place where
        // the record really is.
        receipt_id = make_receipt_id(receipt->namespace_, call_id);
    } else {
        const auto& tombstone = std::get<manager::ReceiptTombstone>(found.found);
        stored_class = tombstone.class_;
        stored_canonical = tombstone.canonical_digest;
        stored_digest = tombstone.digest;
        receipt_id = make_receipt_id(tombstone.namespace_, call_id);
    }
    // The record belongs to another request under the same call ID, so its class, digest and size
    // must not be reported for this one. A refusal already in the outcome is kept as the error.
    if (stored_canonical != digest)
        return error_reply("failed", receipt_id, outcome ? std::string(kConflictingReplayRefusal) : outcome.error());

    AppToolReply reply;
    const std::string class_name(receipt_class_name(stored_class));
    reply.outcome_class = class_name;
    reply.receipt_id = receipt_id;
    reply.digest = stored_digest;
    reply.total_bytes = stored_bytes;
    // The stored class wins over the outcome: a call that returned a value but is recorded as
    // failed or uncertain still answers with an error, which then names the receipt.
    if (stored_class != ReceiptClass::Applied) {
        reply.error = !outcome ? outcome.error()
                               : class_name + ": durable receipt " + receipt_id + " records this call as " +
                                     class_name + " and its body is not inline; read it with quarryden_result before retrying";
        return reply;
    }
    if (outcome) {
        reply.result = *outcome;
        return reply;
    }
    // The record says applied although the outcome is a failure. This goes out as a result, with
    // the failure text in detail, so that the caller does not take the effect for missing and
    // repeat it.
    reply.result = object_of(
        {{"body_unavailable_inline", json::Value(true)},
         {"class", json::Value("applied")},
         {"detail", json::Value("Effect applied; its inline body is unavailable: " + outcome.error() +
                                ". Read the durable body with quarryden_result.")},
         {"digest", json::Value(stored_digest)},
         {"receipt_id", json::Value(receipt_id)},
         {"total_bytes", json::Value(stored_bytes)}});
    return reply;
}

Result<json::Value> commit_codex_tool_receipt(const manager::ManagerSnapshot& state, std::string_view storage_error,
                                              std::uint64_t actor, std::string_view session_id, const ToolCall& call,
                                              const Result<json::Value>& outcome,
                                              const manager::ReceiptLookup& answered_by) {
    AppToolReply reply = commit_tool_receipt(state, storage_error, actor, session_id, call.call_id,
                                             tool_call_digest(call), is_mutating_tool_call(call), outcome,
                                             answered_by);
    const std::size_t n = outcome ? json::write_compact(*outcome).size() : outcome.error().size();
    // The limit itself is already too large: 262143 bytes go inline, 262144 do not. An uncertain
    // reply matches neither line below and gets the summary at any size.
    if (n < kCodexInlineLimit) {
        if (reply.outcome_class == "failed" && reply.error) return fail(*reply.error);
        if (reply.outcome_class == "applied" && reply.result) return *reply.result;
    }
    std::string detail;
    if (reply.outcome_class == "failed") detail = "Effect did not happen; read the durable receipt failure.";
    else if (reply.outcome_class == "applied") detail = "Effect applied; read the durable receipt body.";
    else detail = "Effect may exist; reconcile the durable receipt before retrying.";
    // For a small uncertain reply body_unavailable_inline is false. The summary leaves out the
    // error text, so the receipt ID and detail are what the caller has to go on.
    json::Value summary = object_of({{"body_unavailable_inline", json::Value(n >= kCodexInlineLimit)},
                                     {"class", json::Value(reply.outcome_class)},
                                     {"detail", json::Value(detail)},
                                     {"digest", json::Value(reply.digest)},
                                     {"receipt_id", json::Value(reply.receipt_id)},
                                     {"total_bytes", json::Value(reply.total_bytes)}});
    // Only an applied call's summary is a success; for the other classes the same object is sent
    // as the text of a failure.
    if (reply.outcome_class == "applied") return summary;
    return fail(json::write_compact(summary));
}

json::Value attach_peer_messages(json::Value value, json::Value attachment) {
    // An object keeps its members at the top level. A value such as 5 cannot hold a member and
    // becomes tool_result: 5 beside the messages.
    if (value.is_object()) {
        value.as_object().set("incoming_peer_messages", std::move(attachment));
        return value;
    }
    return object_of({{"incoming_peer_messages", std::move(attachment)}, {"tool_result", std::move(value)}});
}

}  // namespace vantoril::tools
