#include "document_sync/prompt_bindings.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/text.h"
#include "json/writer.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_policy.h"

namespace vantoril::document_sync {
namespace {

bool open_delivery(const manager::ManagerSnapshot& state, std::uint64_t id) {
    for (const auto& d : state.deliveries)
        if (d.id == id)
            return d.state == manager::DeliveryState::Queued || d.state == manager::DeliveryState::Dispatching;
    return false;
}

std::size_t scalar_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

Result<std::string> deliver_user_message(manager::ManagerSnapshot& state, std::uint64_t agent, std::string text) {
    auto manager_record = std::find_if(state.managers.begin(), state.managers.end(),
                                       [&](const auto& m) { return m.agent_id == agent; });
    if (manager_record != state.managers.end()) {
        if (base::is_blank(text) || text.size() > kManagerInstructionLimit)
            return fail("Manager instructions must contain 1–48 KiB; leave room for the task snapshot");
        if (manager_record->state != manager::ManagerRunState::Running)
            VANTORIL_TRY(manager::set_manager_running(state, agent, true));
        const std::string event_text = "User instruction: " + text;
        // The core's flag is reuse: an equal pending event is reused, so a
        // repeated message keeps one binding.
        auto event = manager::enqueue_manager_event(state, agent, event_text, true);
        if (!event.ok()) return event.failure();
        return "event-" + std::to_string(event.value());
    }
    auto record = std::find_if(state.agents.begin(), state.agents.end(), [&](const auto& a) { return a.id == agent; });
    if (record == state.agents.end()) return fail("Agent not registered yet");
    auto delivery = manager::queue_delivery(state, record->workspace_id, agent, std::nullopt, 0,
                                            manager::DeliveryKind::UserInstruction, text, std::nullopt);
    if (!delivery.ok()) return delivery.failure();
    return "delivery-" + std::to_string(delivery.value());
}

bool prompt_binding_pending(const manager::Receipt& receipt, const manager::ManagerSnapshot& state) {
    if (!receipt.prompt_binding) return false;
    const std::string& binding = *receipt.prompt_binding;
    for (const auto& d : state.deliveries)
        if ("delivery-" + std::to_string(d.id) == binding) return open_delivery(state, d.id);
    for (const auto& e : state.pending_events) {
        if ("event-" + std::to_string(e.id) != binding) continue;
        if (!e.acknowledged) return true;
        return e.control_delivery_id && open_delivery(state, *e.control_delivery_id);
    }
    return false;
}

std::string remote_receipt_key(const manager::Receipt& receipt) {
    std::string key = "[";
    json::append_json_string(key, receipt.principal);
    key += ',';
    json::append_json_string(key, receipt.device);
    key += ',';
    json::append_u64(key, receipt.workspace);
    key += ',';
    json::append_json_string(key, receipt.remote_workspace);
    key += ',';
    json::append_json_string(key, receipt.id);
    key += ']';
    return "remote-" + base::sha256_hex(key);
}

Reply receipt_reply(const manager::Receipt& receipt) {
    return Reply{Reply::CommandReceipt{receipt.id, receipt.outcome, receipt.detail}};
}

Result<void> set_terminal_activity(std::string& current, std::string_view expected, std::string text) {
    if (expected != current) return fail("Terminal activity changed; reload before editing");
    if (scalar_count(text) > kTerminalActivityChars) return fail("Terminal activity is limited to 120 characters");
    current = std::move(text);
    return {};
}

}  // namespace vantoril::document_sync
