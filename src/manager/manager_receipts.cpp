#include "manager/manager_receipts.h"

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_audit.h"

namespace vantoril::manager {

namespace {

ReceiptNamespace* find_namespace(ManagerSnapshot& state, std::uint64_t actor_id, std::string_view name) {
    for (ReceiptNamespace& n : state.receipt_namespaces)
        if (n.actor_id == actor_id && n.namespace_ == name) return &n;
    return nullptr;
}

}  // namespace

void insert_tool_receipt(ManagerSnapshot& state, ToolReceipt receipt) {
    if (!find_namespace(state, receipt.actor_id, receipt.namespace_)) {
        if (state.receipt_namespaces.size() >= kNamespaceLimit) return;
        state.receipt_namespaces.push_back(ReceiptNamespace{receipt.namespace_, receipt.actor_id, false, ""});
    }
    std::uint64_t retained = 0;
    for (const ToolReceipt& r : state.receipts)
        if (r.body) retained += r.body->size();
    if (receipt.body && retained + receipt.body->size() > kReceiptBodyBudget) receipt.body.reset();
    state.receipts.push_back(std::move(receipt));
    while (state.receipts.size() > kReceiptLimit) {
        ToolReceipt oldest = std::move(state.receipts.front());
        state.receipts.erase(state.receipts.begin());
        if (state.receipt_tombstones.size() >= kTombstoneLimit) {
            if (ReceiptNamespace* n = find_namespace(state, oldest.actor_id, oldest.namespace_)) n->retired = true;
        } else {
            state.receipt_tombstones.push_back(ReceiptTombstone{oldest.namespace_, oldest.call_id, oldest.actor_id,
                                                                oldest.canonical_digest, oldest.class_,
                                                                oldest.digest});
        }
    }
}

void record_tool_receipt(ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                         std::string_view call_id, std::string_view canonical_request, ReceiptClass receipt_class,
                         std::string_view body) {
    ToolReceipt r;
    r.namespace_ = std::string(namespace_name);
    r.call_id = std::string(call_id);
    r.actor_id = actor_id;
    r.canonical_digest = base::fnv1a_hex_digest(canonical_request);
    r.class_ = receipt_class;
    r.body = std::string(body);
    r.total_bytes = body.size();
    r.digest = base::fnv1a_hex_digest(body);
    insert_tool_receipt(state, std::move(r));
}

void settle_tool_receipt(ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                         std::string_view call_id, std::string_view canonical_request, ReceiptClass receipt_class,
                         std::string_view body) {
    for (auto r = state.receipts.begin(); r != state.receipts.end(); ++r) {
        if (r->actor_id != actor_id || r->namespace_ != namespace_name || r->call_id != call_id) continue;
        ToolReceipt settled = std::move(*r);
        state.receipts.erase(r);
        settled.class_ = receipt_class;
        settled.body = std::string(body);
        settled.total_bytes = body.size();
        settled.digest = base::fnv1a_hex_digest(body);
        insert_tool_receipt(state, std::move(settled));
        return;
    }
    record_tool_receipt(state, actor_id, namespace_name, call_id, canonical_request, receipt_class, body);
}

std::string write_tool_intent_body(const ToolIntent& intent) {
    json::Object body;
    body.set("effect", intent.effect);
    body.set("intent", intent.text);
    body.set("reply", intent.reply);
    return json::write_compact(json::Value(std::move(body)));
}

std::optional<ToolIntent> read_tool_intent(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Value* text = parsed->find("intent");
    const json::Value* reply = parsed->find("reply");
    const json::Value* effect = parsed->find("effect");
    if (!text || !text->is_string() || !reply || !effect) return std::nullopt;
    return ToolIntent{text->as_string(), *reply, *effect};
}

std::optional<ToolIntent> find_tool_intent(const ManagerSnapshot& state, std::uint64_t actor_id,
                                           std::string_view namespace_name, std::string_view call_id,
                                           std::string_view canonical_digest) {
    const ReceiptLookup found = find_tool_receipt(state, actor_id, namespace_name, call_id);
    const auto* receipt = std::get_if<ToolReceipt>(&found.found);
    if (!receipt || receipt->class_ != ReceiptClass::Uncertain || !receipt->body ||
        receipt->canonical_digest != canonical_digest)
        return std::nullopt;
    return read_tool_intent(*receipt->body);
}

bool is_receipt_namespace_retired(const ManagerSnapshot& state, std::uint64_t actor_id,
                                  std::string_view namespace_name) {
    for (const ReceiptNamespace& n : state.receipt_namespaces)
        if (n.actor_id == actor_id && n.namespace_ == namespace_name) return n.retired;
    return false;
}

ReceiptLookup find_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                                std::string_view call_id) {
    for (const ToolReceipt& r : state.receipts)
        if (r.actor_id == actor_id && r.namespace_ == namespace_name && r.call_id == call_id) return {r};
    for (const ReceiptTombstone& t : state.receipt_tombstones)
        if (t.actor_id == actor_id && t.namespace_ == namespace_name && t.call_id == call_id) return {t};
    return {};
}

ReceiptLookup find_committed_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id,
                                          std::string_view call_id, std::string_view canonical_digest) {
    const auto committed = [&](const auto& r) {
        return r.actor_id == actor_id && r.call_id == call_id && r.canonical_digest == canonical_digest &&
               r.class_ != ReceiptClass::Failed;
    };
    for (auto r = state.receipts.rbegin(); r != state.receipts.rend(); ++r)
        if (committed(*r)) return {*r};
    for (auto t = state.receipt_tombstones.rbegin(); t != state.receipt_tombstones.rend(); ++t)
        if (committed(*t)) return {*t};
    return {};
}

ReceiptLookup find_agent_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id,
                                      std::string_view namespace_name, std::string_view call_id,
                                      std::string_view canonical_digest) {
    ReceiptLookup own = find_tool_receipt(state, actor_id, namespace_name, call_id);
    if (!std::holds_alternative<std::monostate>(own.found)) return own;
    return find_committed_tool_receipt(state, actor_id, call_id, canonical_digest);
}

bool has_receipt_namespace_room(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name) {
    for (const ReceiptNamespace& n : state.receipt_namespaces)
        if (n.actor_id == actor_id && n.namespace_ == namespace_name) return true;
    return state.receipt_namespaces.size() < kNamespaceLimit;
}

std::optional<std::string> find_receipt_namespace_by_session(const ManagerSnapshot& state, std::uint64_t actor_id,
                                                             std::string_view provider_session_id) {
    const std::string digest = base::fnv1a_hex_digest(provider_session_id);
    for (const ReceiptNamespace& n : state.receipt_namespaces)
        if (n.actor_id == actor_id && n.provider_session_digest == digest) return n.namespace_;
    return std::nullopt;
}

Result<std::string> open_receipt_namespace(ManagerSnapshot& state, std::uint64_t actor_id,
                                           std::string_view provider_session_id) {
    if (auto found = find_receipt_namespace_by_session(state, actor_id, provider_session_id)) return *found;
    if (state.receipt_namespaces.size() >= kNamespaceLimit) return fail("Receipt namespace capacity reached");
    const std::string name = "ns-" + base::hex16(allocate_id(state));
    state.receipt_namespaces.push_back(ReceiptNamespace{name, actor_id, false, base::fnv1a_hex_digest(provider_session_id)});
    return name;
}

}  // namespace vantoril::manager
