#include "document_sync/remote_command_ledger.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <type_traits>

#include "base/sha256.h"
#include "document_sync/target_containment.h"
#include "json/writer.h"
#include "platform/private_files.h"

namespace vantoril::document_sync {
namespace {

using workspace_net::Action;

bool identity_bytes_ok(std::string_view id) {
    if (id.empty() || id.size() > kMaxCommandIdBytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool same_key(const manager::Receipt& r, const CommandAuthority& a, std::string_view id) {
    return r.principal == a.principal && r.device == a.device && r.workspace == a.workspace &&
           r.remote_workspace == a.remote_workspace && r.id == id;
}

bool same_key(const manager::Receipt& r, const manager::Receipt& other) {
    return r.principal == other.principal && r.device == other.device && r.workspace == other.workspace &&
           r.remote_workspace == other.remote_workspace && r.id == other.id;
}

bool carries_pairing_token(const Command& command) {
    const auto* c = std::get_if<Action::Connection>(&command.action.value);
    if (!c) return false;
    const auto* pair = std::get_if<workspace_net::ConnectionAction::Pair>(&c->action.value);
    return pair && !pair->token.empty();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool due_for_pruning(const manager::Receipt& r, std::uint64_t now_ms) {
    if (r.outcome == manager::ReceiptState::Accepted || r.outcome == manager::ReceiptState::Executing) return false;
    std::optional<std::uint64_t> deadline = command_deadline(r.id);
    return deadline && saturating_add(*deadline, kReceiptRetentionMs) < now_ms;
}

bool same_device(const manager::Receipt& r, const CommandAuthority& a) {
    return r.principal == a.principal && r.device == a.device;
}

bool settled_unrun(manager::ReceiptState outcome) {
    return outcome == manager::ReceiptState::Refused || outcome == manager::ReceiptState::Failed;
}

// A refused or failed receipt's action cut to its operation's name.
bool answer_only_shape(const manager::Receipt& r) {
    if (!settled_unrun(r.outcome) || !r.command.action.is_object()) return false;
    const json::Object& action = r.command.action.as_object();
    const json::Value* op = action.find("operation");
    return action.size() == 1 && op && op->is_string();
}

// Whether a stored command without its full payload has one of the shapes removal makes.
bool removed_shape(const manager::Receipt& r) {
    if (answer_only_shape(r)) return true;
    if (r.command.action.is_object()) {
        const json::Value* op = r.command.action.as_object().find("operation");
        if (op && op->is_string() && op->as_string() == "register_connection") {
            // Read by hand: the typed reader takes any config.
            const json::Value* config = r.command.action.as_object().find("config");
            if (!config || !config->is_object() || config->as_object().size() != 1) return false;
            const json::Value* id = config->as_object().find("workspace_id");
            return id && id->kind() == json::Kind::Unsigned && id->as_u64() == r.workspace;
        }
    }
    Result<Action> action = workspace_net::read_action_from_value(r.command.action);
    if (!action.ok()) return false;
    const auto& v = action.value().value;
    if (const auto* t = std::get_if<Action::StartTerminal>(&v)) return t->args.empty();
    if (const auto* c = std::get_if<Action::Connection>(&v)) {
        const auto* pair = std::get_if<workspace_net::ConnectionAction::Pair>(&c->action.value);
        return pair && pair->token.empty();
    }
    if (const auto* p = std::get_if<Action::Plan>(&v)) {
        if (const auto* w = std::get_if<workspace_net::PlanAction::Write>(&p->action.value)) return w->content.empty();
        if (const auto* a = std::get_if<workspace_net::PlanAction::Append>(&p->action.value))
            return a->content.empty();
        return false;
    }
    if (const auto* p = std::get_if<Action::PluginPanel>(&v)) return p->form.empty();
    if (const auto* t = std::get_if<Action::Terminal>(&v)) {
        const auto* input = std::get_if<workspace_net::TerminalAction::Input>(&t->action.value);
        return input && input->bytes.empty();
    }
    if (const auto* a = std::get_if<Action::Approval>(&v)) return a->choice.empty();
    return false;
}

void append_key_text(std::string& out, std::string_view text) {
    if (out.size() > 1) out += ',';
    json::append_json_string(out, text);
}
void append_key_number(std::string& out, std::uint64_t n) {
    if (out.size() > 1) out += ',';
    json::append_u64(out, n);
}

}  // namespace

std::optional<std::uint64_t> command_deadline(std::string_view id) {
    std::size_t dash = id.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::string_view head = id.substr(0, dash);
    if (head.front() == '+') head.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
    if (ec != std::errc() || end != head.data() + head.size() || head.empty()) return std::nullopt;
    return value;
}

Result<void> check_command_identity(const CommandAuthority& authority, const Command& command, std::uint64_t now_ms,
                                    bool authority_valid) {
    if (!authority_valid || now_ms >= authority.expires_at_ms) return fail("Remote authority expired or revoked");
    if (command.version != 1 && command.version != 2)
        return fail("Command version " + std::to_string(command.version) +
                    " is not supported; this host takes versions 1 and 2");
    if (command.workspace != authority.remote_workspace || command.incarnation != authority.incarnation)
        return fail("Remote target or incarnation changed");
    std::optional<std::uint64_t> deadline = command_deadline(command.id);
    // A command without a deadline could be replayed for as long as its receipt is kept.
    if (!deadline) return fail("Command needs an expiring identity");
    if (now_ms >= *deadline || *deadline - now_ms > kDispatchWindowMs)
        return fail("Command expired or exceeds its dispatch window");
    if (!identity_bytes_ok(command.id)) return fail("Invalid command identity");
    Result<std::string> encoded = encode_command_json(command);
    if (!encoded.ok()) return fail("Invalid command");
    if (encoded.value().size() > kMaxCommandJsonBytes)
        return fail(FailureCode::gate_limit, "Command exceeds size limit");
    return {};
}

Result<std::string> encode_command_json(const Command& command) {
    return json::try_write_to_text(command, json::TextForm::Compact);
}

manager::Command stored_command(const Command& command) {
    return manager::Command{command.version, command.id, command.workspace, command.incarnation,
                            workspace_net::write_action_value(command.action)};
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
    std::string block(64, '\0');
    if (key.size() > 64) {
        auto d = base::sha256_bytes(key);
        std::copy(d.begin(), d.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::string inner(block), outer(block);
    for (char& c : inner) c = static_cast<char>(c ^ 0x36);
    for (char& c : outer) c = static_cast<char>(c ^ 0x5c);
    auto inner_digest = base::sha256_bytes(inner.append(message));
    outer.append(reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size());
    return base::sha256_hex(outer);
}

Result<std::string> ledger_command_digest(const Command& command, std::string_view host_secret) {
    // Taken over the stored copy's key-sorted text, not the member-ordered
    // encoding: a loaded ledger can only re-derive the sorted form, and saved
    // manager states already hold digests of it. Both have the same length.
    if (!encode_command_json(command).ok()) return fail("Invalid command");
    manager::Command stored = stored_command(command);
    if (!carries_pairing_token(command)) return manager::command_digest(stored);
    if (host_secret.size() < 32) return fail("Invalid command");
    return hmac_sha256_hex(host_secret, manager::canonical_command_text(stored));
}

std::pair<Command, bool> without_sensitive_input(const Command& command) {
    Command copy = command;
    bool removed = std::visit(
        [&](auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::RegisterConnection>) {
                json::Value id;
                if (const json::Value* found = connection_config_workspace(a.config)) id = *found;
                json::Object config;
                config.set("workspace_id", std::move(id));
                a.config = json::Value(std::move(config));
                return true;
            } else if constexpr (std::is_same_v<T, Action::StartTerminal>) {
                a.args.clear();
                return true;
            } else if constexpr (std::is_same_v<T, Action::Connection>) {
                auto* pair = std::get_if<workspace_net::ConnectionAction::Pair>(&a.action.value);
                if (!pair) return false;
                pair->token.clear();
                return true;
            } else if constexpr (std::is_same_v<T, Action::Plan>) {
                if (auto* w = std::get_if<workspace_net::PlanAction::Write>(&a.action.value)) {
                    w->content.clear();
                    return true;
                }
                if (auto* ap = std::get_if<workspace_net::PlanAction::Append>(&a.action.value)) {
                    ap->content.clear();
                    return true;
                }
                return false;
            } else if constexpr (std::is_same_v<T, Action::PluginPanel>) {
                if (a.form.empty()) return false;
                a.form.clear();
                return true;
            } else if constexpr (std::is_same_v<T, Action::Terminal>) {
                auto* input = std::get_if<workspace_net::TerminalAction::Input>(&a.action.value);
                if (!input) return false;
                input->bytes.clear();
                return true;
            } else if constexpr (std::is_same_v<T, Action::Approval>) {
                a.choice.clear();
                return true;
            } else {
                return false;
            }
        },
        copy.action.value);
    return {std::move(copy), !removed};
}

Result<manager::Receipt> admit_command_to_ledger(manager::ManagerSnapshot& state, const CommandAuthority& authority,
                                              const Command& command, std::uint64_t now_ms, bool authority_valid,
                                              std::string_view host_secret, const WorkspaceTargets& targets) {
    VANTORIL_TRY(check_command_identity(authority, command, now_ms, authority_valid));
    Result<std::string> digest = ledger_command_digest(command, host_secret);
    if (!digest.ok()) return digest.failure();
    // Pruning is kept only once the command is admitted or answered: a refusal changes nothing.
    std::vector<manager::Receipt>& ledger = state.remote_commands;
    const manager::Receipt* stored = nullptr;
    std::size_t survivors = 0;
    std::size_t ledger_bytes = 0;
    std::size_t device_receipts = 0;
    std::size_t device_bytes = 0;
    for (const auto& r : ledger) {
        if (due_for_pruning(r, now_ms)) continue;
        ++survivors;
        const std::size_t bytes = ledger_receipt_bytes(r);
        ledger_bytes += bytes;
        if (same_device(r, authority)) {
            ++device_receipts;
            device_bytes += bytes;
        }
        if (same_key(r, authority, command.id)) stored = &r;
    }
    auto prune = [&] { std::erase_if(ledger, [&](const auto& r) { return due_for_pruning(r, now_ms); }); };
    if (stored) {
        if (stored->digest != digest.value()) return fail("Command ID already binds a different payload");
        manager::Receipt replay = *stored;
        prune();
        return replay;
    }
    if (device_receipts >= kLedgerDeviceReceipts) return fail(std::string(kDeviceShareFull));
    if (survivors >= kMaxLedgerReceipts) return fail(std::string(kLedgerFull));
    VANTORIL_TRY(check_target_in_workspace(state, authority.workspace, command.action, targets));
    auto [retained, exact] = without_sensitive_input(command);
    manager::Receipt receipt;
    receipt.principal = authority.principal;
    receipt.device = authority.device;
    receipt.workspace = authority.workspace;
    receipt.remote_workspace = authority.remote_workspace;
    receipt.id = command.id;
    receipt.digest = std::move(digest).value();
    receipt.command = stored_command(retained);
    receipt.payload_retained = exact;
    receipt.outcome = manager::ReceiptState::Accepted;
    receipt.detail = std::string(kAcceptancePending);
    const std::size_t bytes = ledger_receipt_bytes(receipt);
    if (device_bytes + bytes > kLedgerDeviceShareBytes) return fail(std::string(kDeviceShareFull));
    if (ledger_bytes + bytes > kLedgerBudgetBytes) return fail(std::string(kLedgerFull));
    prune();
    ledger.push_back(receipt);
    return receipt;
}

const manager::Receipt* find_remote_receipt(const std::vector<manager::Receipt>& ledger,
                                            const CommandAuthority& authority, std::string_view id) {
    for (const auto& r : ledger)
        if (same_key(r, authority, id)) return &r;
    return nullptr;
}

manager::Receipt* find_remote_receipt(std::vector<manager::Receipt>& ledger, const CommandAuthority& authority,
                                      std::string_view id) {
    for (auto& r : ledger)
        if (same_key(r, authority, id)) return &r;
    return nullptr;
}

manager::ReceiptState success_outcome(const workspace_net::Action& action) {
    using manager::ReceiptState;
    return std::visit(
        [](const auto& a) -> ReceiptState {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::RegisterConnection> || std::is_same_v<T, Action::SwitchAccount> ||
                          std::is_same_v<T, Action::ProviderMaintenance> ||
                          std::is_same_v<T, Action::StartTerminal> || std::is_same_v<T, Action::ResumeHistory> ||
                          std::is_same_v<T, Action::StartAgent>) {
                return ReceiptState::Queued;
            } else if constexpr (std::is_same_v<T, Action::SavedAgent>) {
                return a.remove ? ReceiptState::Completed : ReceiptState::Queued;
            } else if constexpr (std::is_same_v<T, Action::ProviderSession>) {
                using P = workspace_net::ProviderSessionAction;
                return std::holds_alternative<P::DisableCoordination>(a.action.value) ? ReceiptState::Completed
                                                                                      : ReceiptState::Queued;
            } else {
                return ReceiptState::Completed;
            }
        },
        action.value);
}

std::string fit_receipt_detail(std::string text) {
    if (text.size() <= kMaxReceiptDetailBytes) return text;
    std::size_t cut = kMaxReceiptDetailBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

Result<void> record_ledger_external_result(manager::ManagerSnapshot& state, const CommandAuthority& authority,
                                    std::string_view id, const ObservedResult& result) {
    manager::Receipt* receipt = find_remote_receipt(state.remote_commands, authority, id);
    if (!receipt) return fail("Unknown command");
    if (receipt->outcome != manager::ReceiptState::Executing) return fail("Command is not awaiting an external result");
    manager::ReceiptState outcome = manager::ReceiptState::Uncertain;
    if (result.result == ObservedClass::Refused) {
        outcome = manager::ReceiptState::Refused;
    } else if (result.result == ObservedClass::Succeeded) {
        Result<Action> action = workspace_net::read_action_from_value(receipt->command.action);
        // A stored action that no longer reads keeps the effect unknown.
        outcome = action.ok() ? success_outcome(action.value()) : manager::ReceiptState::Uncertain;
    }
    receipt->outcome = outcome;
    receipt->detail = fit_receipt_detail(result.text);
    drop_refused_payload(*receipt);
    return {};
}

void drop_refused_payload(manager::Receipt& receipt) {
    if (!settled_unrun(receipt.outcome) || answer_only_shape(receipt)) return;
    json::Value operation;
    if (receipt.command.action.is_object())
        if (const json::Value* op = receipt.command.action.as_object().find("operation"); op && op->is_string())
            operation = *op;
    if (!operation.is_string()) operation = json::Value(std::string("unknown"));
    json::Object action;
    action.set("operation", std::move(operation));
    receipt.command.action = json::Value(std::move(action));
    receipt.payload_retained = false;
}

std::size_t ledger_receipt_bytes(const manager::Receipt& receipt) {
    Result<std::string> text = json::try_write_to_text(receipt, json::TextForm::Compact);
    return text.ok() ? text.value().size() : kLedgerDeviceShareBytes;
}

Result<void> validate_remote_command_ledger(const std::vector<manager::Receipt>& ledger) {
    if (ledger.size() > kMaxLedgerReceipts) return fail("Remote command ledger capacity exceeded");
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const manager::Receipt& r = ledger[i];
        if (r.id != r.command.id) return fail("Invalid remote command ledger");
        if (!r.payload_retained && !removed_shape(r)) return fail("Invalid remote command ledger");
        const std::string text = manager::canonical_command_text(r.command);
        if (r.payload_retained && base::sha256_hex(text) != r.digest) return fail("Invalid remote command ledger");
        if (r.detail.size() > kMaxReceiptDetailBytes) return fail("Invalid remote command ledger");
        if (text.size() > kMaxCommandJsonBytes) return fail("Invalid remote command ledger");
        for (std::size_t j = 0; j < i; ++j)
            if (same_key(ledger[j], r)) return fail("Invalid remote command ledger");
    }
    return {};
}

std::string remote_command_key(const CommandAuthority& authority, std::string_view id) {
    std::string key = "[";
    append_key_text(key, authority.principal);
    append_key_text(key, authority.device);
    append_key_number(key, authority.workspace);
    append_key_text(key, authority.remote_workspace);
    append_key_text(key, id);
    key += ']';
    return base::sha256_hex(key);
}

std::string page_read_key(const CommandAuthority& authority, const Document& selector) {
    std::string key = "[";
    append_key_text(key, authority.principal);
    append_key_text(key, authority.device);
    append_key_text(key, authority.remote_workspace);
    append_key_number(key, authority.workspace);
    append_key_text(key, authority.incarnation);
    key += ',';
    key += encode_document_selector_json(selector);
    key += ']';
    return key;
}

std::string document_source_key(const CommandAuthority& authority, const Document& selector) {
    std::string key = "[";
    append_key_text(key, authority.principal);
    append_key_text(key, authority.remote_workspace);
    append_key_number(key, authority.workspace);
    append_key_text(key, authority.incarnation);
    key += ',';
    key += encode_document_selector_json(selector);
    key += ']';
    return key;
}

std::pair<std::string, std::string> authority_source_identity(const CommandAuthority& authority) {
    return {authority.remote_workspace, authority.incarnation};
}

Result<std::string> load_or_create_ledger_secret(const std::filesystem::path& path) {
    constexpr std::size_t kSecretHex = 64;
    const std::string refused = "The remote command secret at " + path.string() + " is unreadable; it was kept";
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!ec && status.type() != std::filesystem::file_type::not_found) {
        if (platform::check_entry(path, platform::EntryKind::file) != platform::EntryCheck::ok) return fail(refused);
        platform::LimitedFile file = platform::read_file_limited(path, kSecretHex);
        const bool hex = std::all_of(file.bytes.begin(), file.bytes.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (file.outcome != platform::ReadLimited::done || file.bytes.size() != kSecretHex || !hex)
            return fail(refused);
        return std::move(file.bytes);
    }
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(refused);
    std::array<std::byte, 32> bytes{};
    VANTORIL_TRY(platform::random_bytes(bytes));
    std::array<std::uint8_t, 32> raw{};
    for (std::size_t i = 0; i < bytes.size(); ++i) raw[i] = static_cast<std::uint8_t>(bytes[i]);
    std::string secret = base::hex_of(raw);
    auto fd = platform::create_file_exclusive(path);
    if (!fd.ok()) return fd.failure();
    VANTORIL_TRY(platform::write_all_and_sync(fd.value(), secret));
    return secret;
}

}  // namespace vantoril::document_sync
