#include "manager/manager_receipts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_audit.h"

namespace vantoril::manager {

namespace {

bool holds_namespace(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view name) {
    return std::any_of(state.receipt_namespaces.begin(), state.receipt_namespaces.end(),
                       [&](const ReceiptNamespace& n) { return n.actor_id == actor_id && n.namespace_ == name; });
}

// The record to change: its chunk is made this state's own.
ReceiptNamespace* find_namespace(ManagerSnapshot& state, std::uint64_t actor_id, std::string_view name) {
    for (std::size_t i = 0; i < state.receipt_namespaces.size(); ++i) {
        const ReceiptNamespace& n = state.receipt_namespaces[i];
        if (n.actor_id == actor_id && n.namespace_ == name) return &state.receipt_namespaces.edit(i);
    }
    return nullptr;
}

constexpr std::size_t kFingerprintSize = 8;

// 48 bits of the call ID's digest in eight base64url characters.
std::string call_fingerprint(std::string_view call_id) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint64_t bits = base::fnv1a64(call_id) >> 16;
    std::string out(kFingerprintSize, 'A');
    for (std::size_t i = kFingerprintSize; i-- > 0; bits >>= 6) out[i] = kDigits[bits & 63];
    return out;
}

// Compared as words: every new call of an agent scans its list.
bool holds_fingerprint(std::string_view list, std::string_view fingerprint) {
    static_assert(kFingerprintSize == sizeof(std::uint64_t));
    std::uint64_t wanted = 0;
    std::memcpy(&wanted, fingerprint.data(), sizeof wanted);
    for (std::size_t at = 0; at + kFingerprintSize <= list.size(); at += kFingerprintSize) {
        std::uint64_t word = 0;
        std::memcpy(&word, list.data() + at, sizeof word);
        if (word == wanted) return true;
    }
    return false;
}

// Forgotten calls by agent.
std::map<std::uint64_t, std::size_t> forgotten_by_agent(const ManagerSnapshot& state) {
    std::map<std::uint64_t, std::size_t> held;
    for (const ReceiptNamespace& n : state.receipt_namespaces)
        if (n.forgotten_calls) held[n.actor_id] += n.forgotten_calls->size() / kFingerprintSize;
    return held;
}

// The agent's oldest forgotten calls, a batch at most, from the first of its
// namespaces that holds any (the registry keeps them in the order they were
// opened, each list oldest first): the calls least likely to be sent again.
// How many went.
std::size_t drop_oldest_forgotten_calls(ManagerSnapshot& state, std::uint64_t actor) {
    std::size_t oldest = 0, held = 0;
    for (std::size_t i = 0; i < state.receipt_namespaces.size() && held == 0; ++i) {
        const ReceiptNamespace& n = state.receipt_namespaces[i];
        if (n.actor_id == actor && n.forgotten_calls) {
            oldest = i;
            held = n.forgotten_calls->size();
        }
    }
    const std::size_t drop = std::min(held / kFingerprintSize, kForgottenCallDropBatch);
    if (drop == 0) return 0;
    std::optional<std::string>& list = state.receipt_namespaces.edit(oldest).forgotten_calls;
    list->erase(0, drop * kFingerprintSize);
    if (list->empty()) list.reset();
    return drop;
}

std::map<std::uint64_t, std::size_t>::iterator largest(std::map<std::uint64_t, std::size_t>& held) {
    return std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

// Past an agent's limit that agent, past the profile's the agent holding the
// most, gives up its oldest forgotten calls, a batch at a time.
void bound_forgotten_calls(ManagerSnapshot& state) {
    std::map<std::uint64_t, std::size_t> held = forgotten_by_agent(state);
    std::size_t total = 0;
    for (const auto& [actor, count] : held) total += count;
    for (auto most = largest(held); most != held.end() && most->second > 0 &&
                                    (total > kForgottenCallLimit || most->second > kForgottenCallsPerAgent);
         most = largest(held)) {
        const std::size_t drop = drop_oldest_forgotten_calls(state, most->first);
        total -= drop;
        most->second -= drop;
    }
}

// The position of the oldest record of the actor holding the most records
// (front is oldest); ties go to the actor whose oldest record is older.
template <typename Records>
std::size_t oldest_of_largest_holder(const Records& records) {
    // Counted in a small open-addressed table: this runs for every receipt
    // recorded once the queue is full.
    struct Slot {
        std::uint64_t actor = 0;
        std::size_t count = 0, oldest = 0;
    };
    std::size_t size = 16;
    while (size < 2 * records.size()) size *= 2;
    std::vector<Slot> slots(size);
    std::size_t most = 0, position = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint64_t actor = records[i].actor_id;
        std::size_t at = static_cast<std::size_t>(actor * 0x9E3779B97F4A7C15ull) & (size - 1);
        while (slots[at].count != 0 && slots[at].actor != actor) at = (at + 1) & (size - 1);
        Slot& slot = slots[at];
        if (slot.count++ == 0) {
            slot.actor = actor;
            slot.oldest = i;
        }
        if (slot.count > most || (slot.count == most && slot.oldest < position)) {
            most = slot.count;
            position = slot.oldest;
        }
    }
    return position;
}

// The positions of the `count` records of `records` (front is oldest) that
// fair shares give up first: each in turn the oldest left of the actor that
// holds the most, ties going to the actor whose oldest record is older.
template <typename Records>
std::vector<bool> fair_share_victims(const Records& records, std::size_t count) {
    std::map<std::uint64_t, std::vector<std::size_t>> held;  // actor: positions, oldest first
    for (std::size_t i = 0; i < records.size(); ++i) held[records[i].actor_id].push_back(i);
    struct Holder {
        const std::vector<std::size_t>* positions;
        std::size_t next = 0;
        std::size_t left() const { return positions->size() - next; }
    };
    std::vector<Holder> holders;
    for (const auto& [actor, positions] : held) holders.push_back({&positions});
    std::vector<bool> victims(records.size(), false);
    for (std::size_t n = 0; n < count && n < records.size(); ++n) {
        Holder* largest = nullptr;
        for (Holder& h : holders) {
            if (h.left() == 0) continue;
            if (!largest || h.left() > largest->left() ||
                (h.left() == largest->left() && (*h.positions)[h.next] < (*largest->positions)[largest->next]))
                largest = &h;
        }
        victims[(*largest->positions)[largest->next++]] = true;
    }
    return victims;
}

// A namespace the full registry may give up: one that holds no live receipt
// and is not its agent's current session, preferring one without tombstones
// or forgotten calls, then the agent holding the most namespaces, then its
// oldest. The namespace `keep` names is never chosen.
std::optional<std::size_t> reclaimable_namespace(const ManagerSnapshot& state, std::uint64_t keep_actor,
                                                 std::string_view keep_name) {
    using Key = std::pair<std::uint64_t, std::string_view>;
    std::set<Key> live;
    for (const ToolReceipt& r : state.receipts) live.insert({r.actor_id, r.namespace_});
    std::set<Key> tombstoned;
    for (const ReceiptTombstone& t : state.receipt_tombstones) tombstoned.insert({t.actor_id, t.namespace_});
    std::set<std::pair<std::uint64_t, std::string>> current;
    for (const AgentRecord& a : state.agents)
        if (a.session_id) current.insert({a.id, base::fnv1a_hex_digest(*a.session_id)});
    std::map<std::uint64_t, std::size_t> per_actor;
    for (const ReceiptNamespace& n : state.receipt_namespaces) ++per_actor[n.actor_id];

    std::optional<std::size_t> best;
    const auto rank = [&](std::size_t i) {
        const ReceiptNamespace& n = state.receipt_namespaces[i];
        // Lower ranks first: empty before tombstoned or forgetful, the largest holder, the oldest.
        const bool holds = tombstoned.count({n.actor_id, n.namespace_}) || n.forgotten_calls;
        return std::tuple(holds ? 1 : 0, ~per_actor[n.actor_id], i);
    };
    for (std::size_t i = 0; i < state.receipt_namespaces.size(); ++i) {
        const ReceiptNamespace& n = state.receipt_namespaces[i];
        if (n.actor_id == keep_actor && n.namespace_ == keep_name) continue;
        if (live.count({n.actor_id, n.namespace_})) continue;
        if (!n.provider_session_digest.empty() && current.count({n.actor_id, n.provider_session_digest})) continue;
        if (!best || rank(i) < rank(*best)) best = i;
    }
    return best;
}

// Room for one more namespace: a full registry gives up a reclaimable one
// with its tombstones. False when none can go.
bool make_namespace_room(ManagerSnapshot& state, std::uint64_t keep_actor, std::string_view keep_name) {
    if (state.receipt_namespaces.size() < kNamespaceLimit) return true;
    const std::optional<std::size_t> at = reclaimable_namespace(state, keep_actor, keep_name);
    if (!at) return false;
    const ReceiptNamespace gone = state.receipt_namespaces[*at];
    state.receipt_namespaces.erase_where([&](std::size_t i) { return i == *at; });
    state.receipt_tombstones.erase_where([&](std::size_t i) {
        const ReceiptTombstone& t = state.receipt_tombstones[i];
        return t.actor_id == gone.actor_id && t.namespace_ == gone.namespace_;
    });
    return true;
}

// Bodies past the budget: the agent holding the most body bytes gives up its
// oldest ones; when that is the caller, its new body goes unkept (its size
// and digest stay).
void fit_receipt_body(ManagerSnapshot& state, ToolReceipt& receipt) {
    if (!receipt.body) return;
    for (;;) {
        std::uint64_t retained = receipt.body->size();
        for (const ToolReceipt& r : state.receipts)
            if (r.body) retained += r.body->size();
        if (retained <= kReceiptBodyBudget) return;
        std::map<std::uint64_t, std::uint64_t> held{{receipt.actor_id, receipt.body->size()}};
        for (const ToolReceipt& r : state.receipts)
            if (r.body) held[r.actor_id] += r.body->size();
        const auto largest = std::max_element(held.begin(), held.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        if (held[receipt.actor_id] >= largest->second) {
            receipt.body.reset();
            return;
        }
        for (std::size_t i = 0; i < state.receipts.size(); ++i)
            if (state.receipts[i].actor_id == largest->first && state.receipts[i].body) {
                state.receipts.edit(i).body.reset();
                break;
            }
    }
}

}  // namespace

// Call IDs carry no order (a digest of the request, a provider's random ID),
// so a dropped record leaves the call's fingerprint in its namespace, and a
// re-sent ID that matches one is answered "effect may exist". Fingerprints
// go only past the agent's or the profile's limit of them, or before the
// state's size gate would refuse a change, the agent's oldest first. An ID
// whose fingerprint went too cannot be told from a new one and runs as a new
// call, answered from its new receipt: refusing unknown IDs once anything was
// dropped would lock the caller out for good. The fair shares keep each
// agent's newest records whatever the others do.
void insert_tool_receipt(ManagerSnapshot& state, ToolReceipt receipt) {
    if (!holds_namespace(state, receipt.actor_id, receipt.namespace_)) {
        if (!make_namespace_room(state, receipt.actor_id, receipt.namespace_)) return;
        state.receipt_namespaces.push_back(ReceiptNamespace{receipt.namespace_, receipt.actor_id, false, ""});
    }
    fit_receipt_body(state, receipt);
    state.receipts.push_back(std::move(receipt));
    while (state.receipts.size() > kReceiptLimit) {
        const std::size_t at = oldest_of_largest_holder(state.receipts);
        const ToolReceipt& evicted = state.receipts[at];
        state.receipt_tombstones.push_back(ReceiptTombstone{evicted.namespace_, evicted.call_id, evicted.actor_id,
                                                            evicted.canonical_digest, evicted.class_, evicted.digest});
        state.receipts.erase_where([&](std::size_t i) { return i == at; });
    }
    if (state.receipt_tombstones.size() <= kTombstoneLimit) return;
    // A full queue gives up a batch at once, so that the queue is not
    // rewritten for every call.
    const std::vector<bool> dropped = fair_share_victims(
        state.receipt_tombstones, state.receipt_tombstones.size() - (kTombstoneLimit - kTombstoneDropBatch));
    // Each dropped call whose effect may exist leaves its fingerprint in its
    // namespace; a failed one had none.
    std::map<std::pair<std::uint64_t, std::string_view>, std::string> forgotten;
    for (std::size_t i = 0; i < dropped.size(); ++i)
        if (dropped[i]) {
            const ReceiptTombstone& t = state.receipt_tombstones[i];
            std::string& fingerprints = forgotten[{t.actor_id, t.namespace_}];
            if (t.class_ != ReceiptClass::Failed) fingerprints += call_fingerprint(t.call_id);
        }
    for (const auto& [key, fingerprints] : forgotten)
        if (ReceiptNamespace* n = find_namespace(state, key.first, key.second)) {
            n->retired = true;
            if (!fingerprints.empty())
                n->forgotten_calls = n->forgotten_calls.value_or(std::string()) + fingerprints;
        }
    forgotten.clear();  // its keys view the tombstones about to go
    state.receipt_tombstones.erase_where([&](std::size_t i) { return dropped[i]; });
    bound_forgotten_calls(state);
}

std::uint64_t shed_forgotten_calls(ManagerSnapshot& state, std::uint64_t bytes) {
    std::map<std::uint64_t, std::size_t> held = forgotten_by_agent(state);
    std::uint64_t shed = 0;
    for (auto most = largest(held); shed < bytes && most != held.end() && most->second > 0; most = largest(held)) {
        const std::size_t drop = drop_oldest_forgotten_calls(state, most->first);
        most->second -= drop;
        shed += drop * kFingerprintSize;
    }
    return shed;
}

bool is_forgotten_tool_call(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view call_id) {
    std::string fingerprint;
    for (const ReceiptNamespace& n : state.receipt_namespaces) {
        if (n.actor_id != actor_id || !n.forgotten_calls) continue;
        if (fingerprint.empty()) fingerprint = call_fingerprint(call_id);
        if (holds_fingerprint(*n.forgotten_calls, fingerprint)) return true;
    }
    return false;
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
    for (std::size_t at = 0; at < state.receipts.size(); ++at) {
        const ToolReceipt& r = state.receipts[at];
        if (r.actor_id != actor_id || r.namespace_ != namespace_name || r.call_id != call_id) continue;
        ToolReceipt settled = r;
        state.receipts.erase_where([&](std::size_t i) { return i == at; });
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

bool receipt_namespace_forgot_calls(const ManagerSnapshot& state, std::uint64_t actor_id,
                                    std::string_view namespace_name) {
    for (const ReceiptNamespace& n : state.receipt_namespaces)
        if (n.actor_id == actor_id && n.namespace_ == namespace_name) return n.retired;
    return false;
}

namespace {

// The lookups scan every record of a call: the queues are short and kept in
// age order, and each check asks the actor first.
template <typename Record>
bool is_call(const Record& r, std::uint64_t actor_id, std::string_view call_id) {
    return r.actor_id == actor_id && r.call_id == call_id;
}

template <typename Record>
bool is_committed(const Record& r, std::string_view canonical_digest) {
    return r.canonical_digest == canonical_digest && r.class_ != ReceiptClass::Failed;
}

}  // namespace

ReceiptLookup find_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name,
                                std::string_view call_id) {
    for (const ToolReceipt& r : state.receipts)
        if (is_call(r, actor_id, call_id) && r.namespace_ == namespace_name) return {r};
    for (const ReceiptTombstone& t : state.receipt_tombstones)
        if (is_call(t, actor_id, call_id) && t.namespace_ == namespace_name) return {t};
    return {{}, is_forgotten_tool_call(state, actor_id, call_id)};
}

ReceiptLookup find_committed_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id,
                                          std::string_view call_id, std::string_view canonical_digest) {
    for (auto r = state.receipts.rbegin(); r != state.receipts.rend(); ++r)
        if (is_call(*r, actor_id, call_id) && is_committed(*r, canonical_digest)) return {*r};
    for (auto t = state.receipt_tombstones.rbegin(); t != state.receipt_tombstones.rend(); ++t)
        if (is_call(*t, actor_id, call_id) && is_committed(*t, canonical_digest)) return {*t};
    return {{}, is_forgotten_tool_call(state, actor_id, call_id)};
}

// One pass over both queues for both lookups: the record in the namespace
// (the first), else the newest committed one, live before tombstoned.
ReceiptLookup find_agent_tool_receipt(const ManagerSnapshot& state, std::uint64_t actor_id,
                                      std::string_view namespace_name, std::string_view call_id,
                                      std::string_view canonical_digest) {
    const ToolReceipt* committed_receipt = nullptr;
    for (const ToolReceipt& r : state.receipts)
        if (is_call(r, actor_id, call_id)) {
            if (r.namespace_ == namespace_name) return {r};
            if (is_committed(r, canonical_digest)) committed_receipt = &r;
        }
    const ReceiptTombstone* committed_tombstone = nullptr;
    for (const ReceiptTombstone& t : state.receipt_tombstones)
        if (is_call(t, actor_id, call_id)) {
            if (t.namespace_ == namespace_name) return {t};
            if (is_committed(t, canonical_digest)) committed_tombstone = &t;
        }
    if (committed_receipt) return {*committed_receipt};
    if (committed_tombstone) return {*committed_tombstone};
    return {{}, is_forgotten_tool_call(state, actor_id, call_id)};
}

bool has_receipt_namespace_room(const ManagerSnapshot& state, std::uint64_t actor_id, std::string_view namespace_name) {
    for (const ReceiptNamespace& n : state.receipt_namespaces)
        if (n.actor_id == actor_id && n.namespace_ == namespace_name) return true;
    return state.receipt_namespaces.size() < kNamespaceLimit ||
           reclaimable_namespace(state, actor_id, namespace_name).has_value();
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
    // Checked before the id is drawn: a refusal leaves the state unchanged.
    if (state.receipt_namespaces.size() >= kNamespaceLimit && !reclaimable_namespace(state, actor_id, ""))
        return fail("Receipt namespace capacity reached");
    (void)make_namespace_room(state, actor_id, "");
    const std::string name = "ns-" + base::hex16(allocate_id(state));
    state.receipt_namespaces.push_back(ReceiptNamespace{name, actor_id, false, base::fnv1a_hex_digest(provider_session_id)});
    return name;
}

}  // namespace vantoril::manager
