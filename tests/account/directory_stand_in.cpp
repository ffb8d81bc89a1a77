/*
 * Answers the test HTTPS server's requests as a workspace directory, from device and workspace
 * lists held in memory. A GET is served from a scripted page or the lists; other requests pass the
 * one-shot failure switches and the signature check before they can enrol, publish, withdraw or
 * report presence. A device enrols first, since its later requests are checked against the key
 * stored then. One mutex is held across a request, except while a held publish reply waits on a
 * second mutex and condition variable, so the test can go on meanwhile.
 */
#include "directory_stand_in.h"

#include <openssl/evp.h>

#include <algorithm>

#include "account/device_identity.h"
#include "account/sign_in_request.h"
#include "json/text_reader.h"
#include "json/value.h"

namespace vantoril::test {
namespace {

// EVP_DecodeBlock takes padded standard base64 and counts the bytes that padding stands for, so
// padding is added first and those bytes are cut off after. A 43-character key is padded to 44,
// decodes to 33 bytes and is cut to 32.
std::string decode_b64url(const std::string& text) {
    std::string std64 = text;
    for (char& c : std64) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (std64.size() % 4) std64 += '=';
    std::string out(std64.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(std64.data()), static_cast<int>(std64.size()));
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n) - (text.size() % 4 == 2 ? 2 : text.size() % 4 == 3 ? 1 : 0));
    return out;
}

// Parses the body anew on each call and gives scalars as text: true becomes "true", 4 becomes "4".
// A body that is no object, a missing key and a value of another kind all give an empty string,
// the same as an empty value.
std::string field(const std::string& body, const std::string& key) {
    auto v = json::parse(body);
    if (!v || !v->is_object()) return {};
    const json::Value* f = v->find(key);
    if (!f) return {};
    if (f->is_string()) return f->as_string();
    if (f->is_bool()) return f->as_bool() ? "true" : "false";
    if (f->kind() == json::Kind::Unsigned) return std::to_string(f->as_u64());
    return {};
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string device_json(const DirectoryStandIn::Device& d) {
    return "{\"id\":" + quoted(d.id) + ",\"displayName\":" + quoted(d.display_name) + ",\"platform\":" +
           quoted(d.platform) + ",\"clientVersion\":\"0.1.4\",\"revision\":1,\"revoked\":" + (d.revoked ? "true" : "false") +
           ",\"online\":" + (d.online ? "true" : "false") + ",\"availabilityEnabled\":" + (d.enabled ? "true" : "false") +
           ",\"policyRevision\":" + std::to_string(d.policy_revision) + "}";
}

// hostOnline comes from the workspace's own flag, not from the online flag of its host device.
std::string workspace_json(const DirectoryStandIn::Workspace& w) {
    return "{\"id\":" + quoted(w.id) + ",\"hostDeviceId\":" + quoted(w.host) + ",\"displayName\":" + quoted(w.name) +
           ",\"protocolVersion\":1,\"revision\":" + std::to_string(w.revision) +
           ",\"grantRevision\":1,\"published\":" + (w.published ? "true" : "false") +
           ",\"remoteAccessEnabled\":" + (w.remote_access ? "true" : "false") + ",\"hostOnline\":" + (w.host_online ? "true" : "false") +
           ",\"serverTimeMs\":1700000000999}";
}

}  // namespace

// server_ is the last member declared, so the mutexes and lists the handler uses are built before
// the server and destroyed after it.
DirectoryStandIn::DirectoryStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

std::vector<DirectoryStandIn::Device> DirectoryStandIn::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::vector<DirectoryStandIn::Workspace> DirectoryStandIn::workspaces() const {
    std::lock_guard lock(mutex_);
    return workspaces_;
}

std::vector<std::string> DirectoryStandIn::seen_operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

void DirectoryStandIn::add_workspace(Workspace w) {
    std::lock_guard lock(mutex_);
    workspaces_.push_back(std::move(w));
}

void DirectoryStandIn::remove_workspace(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(workspaces_, [&](const Workspace& w) { return w.id == id; });
}

// Rebuilds the signed text from the request as it arrived, so a changed method, path, body, token,
// device id, timestamp or nonce makes the signature fail.
bool DirectoryStandIn::proof_holds(const StandInRequest& r, const std::string& public_key_b64) {
    auto header = [&](const char* name) {
        auto it = r.headers.find(name);
        return it == r.headers.end() ? std::string() : it->second;
    };
    const std::string token = header("authorization").substr(7);
    const std::string text = account::build_device_proof_text(
        r.method, r.path(), account::sha256_bytes(r.body), account::sha256_bytes(token), header("x-polvane-device"),
        std::stoull(header("x-polvane-proof-timestamp").empty() ? "0" : header("x-polvane-proof-timestamp")),
        header("x-polvane-proof-nonce"));
    const std::string key = decode_b64url(public_key_b64), signature = decode_b64url(header("x-polvane-proof"));
    // Null when the decoded key is not 32 bytes long, which also covers a key that did not decode.
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key.data()), key.size());
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 signs the whole message in one call and takes no separate digest, hence the null
    // digest and no update step. OpenSSL may return a negative value on error, so only 1 counts as
    // success.
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

std::vector<std::string> DirectoryStandIn::reconcile_bodies() const {
    std::lock_guard lock(mutex_);
    return reconcile_bodies_;
}

// Clears both flags as well, so that a release left over from an earlier hold cannot let the next
// reply straight through. Call it before the publish is sent.
void DirectoryStandIn::hold_next_reconcile() {
    std::lock_guard lock(hold_mutex_);
    hold_next_ = true;
    holding_ = released_ = false;
}

bool DirectoryStandIn::wait_until_held(int seconds) {
    std::unique_lock lock(hold_mutex_);
    return hold_changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return holding_; });
}

// The held reply waits without a time limit, so each hold needs a release. The flag stays set, so
// a release that comes before the wait is not lost.
void DirectoryStandIn::release_held() {
    std::lock_guard lock(hold_mutex_);
    released_ = true;
    hold_changed_.notify_all();
}

void DirectoryStandIn::script_page(const std::string& path, const std::string& query, std::string body) {
    std::lock_guard lock(mutex_);
    scripted_pages_[{path, query}] = std::move(body);
}

void DirectoryStandIn::clear_scripted_pages() {
    std::lock_guard lock(mutex_);
    scripted_pages_.clear();
}

StandInReply DirectoryStandIn::handle(const StandInRequest& r) {
    std::unique_lock lock(mutex_);
    const std::string path = r.path();
    // GETs are answered ahead of the switches below, so a listing does not use up fail_next_with
    // or revoke_next.
    if (r.method == "GET") {
        const std::string query = r.query();
        if (auto it = scripted_pages_.find({path, query}); it != scripted_pages_.end()) return {200, it->second};
        // The whole list fits on the first page; any other offset gets no items. Listings of
        // several pages have to be scripted.
        const bool first_page = query.starts_with("offset=0&");
        if (path == "/v1/devices") {
            std::string items;
            if (first_page)
                for (const Device& d : devices_) items += (items.empty() ? "" : ",") + device_json(d);
            return {200, "{\"items\":[" + items + "],\"nextOffset\":null,\"serverTimeMs\":" +
                             std::to_string(server_time_ms.load()) + "}"};
        }
        if (path == "/v1/workspaces") {
            std::string items;
            if (first_page)
                for (const Workspace& w : workspaces_) items += (items.empty() ? "" : ",") + workspace_json(w);
            // 501 ms after the devices listing: with the default time, 1700000000999 there becomes
            // 1700000001500 here, in the next whole second.
            return {200, "{\"items\":[" + items + "],\"nextOffset\":null,\"serverTimeMs\":" +
                             std::to_string(server_time_ms.load() + 501) + "}"};
        }
        return {404, ""};
    }
    // Each switch works once. Both come before the proof check, so such a request raises no
    // rejected count and its operation id is not recorded. With both set, the status goes first
    // and the revocation waits for the next request.
    if (int status = fail_next_with.exchange(0)) return {status, ""};
    if (revoke_next.exchange(false)) return {403, R"({"error":"revoked","message":"Device revoked"})"};
    const std::string device_id = r.headers.count("x-polvane-device") ? r.headers.at("x-polvane-device") : "";
    Device* device = nullptr;
    for (Device& d : devices_)
        if (d.id == device_id) device = &d;
    // Enrolment is checked against the key it brings, everything else against the key stored for
    // the device in the header. Past this check device is therefore not null on any path but
    // /v1/devices, which the branches below rely on.
    const std::string key = path == "/v1/devices" ? field(r.body, "publicKey") : device ? device->public_key : "";
    if (key.empty() || !proof_holds(r, key)) {
        ++rejected_;
        return {401, R"({"error":"invalid_proof"})"};
    }
    const std::string op = field(r.body, "operationId");
    if (!op.empty()) operations_.push_back(op);
    if (path == "/v1/devices" && r.method == "POST") {
        // The public key identifies a device: enrolling it again returns the same row with its id
        // and leaves the names as they were.
        for (Device& d : devices_)
            if (d.public_key == key)
                return {200, "{\"device\":" + device_json(d) + ",\"enrollmentStatus\":\"existing\",\"serverTimeMs\":1}"};
        // The counter is shared with workspaces, so a first device and a workspace published after
        // it become device-1 and ws-2.
        Device d{"device-" + std::to_string(++counter_), field(r.body, "displayName"), field(r.body, "platform"), key};
        devices_.push_back(d);
        return {201, "{\"device\":" + device_json(d) + ",\"enrollmentStatus\":\"created\",\"serverTimeMs\":1}"};
    }
    if (path.ends_with("/availability") && r.method == "PUT") {
        device->enabled = field(r.body, "enabled") == "true";
        // Rises on each accepted change request, even one that repeats the current setting.
        ++device->policy_revision;
        // Sharing off withdraws the device's workspaces.
        std::size_t withdrawn = 0;
        if (!device->enabled)
            withdrawn = std::erase_if(workspaces_, [&](const Workspace& w) { return w.host == device->id; });
        return {200, "{\"deviceId\":" + quoted(device->id) + ",\"enabled\":" + (device->enabled ? "true" : "false") +
                         ",\"policyRevision\":" + std::to_string(device->policy_revision) +
                         ",\"withdrawnWorkspaceCount\":" + std::to_string(withdrawn) + ",\"serverTimeMs\":1}"};
    }
    if (path == "/v1/workspaces/registration-state") {
        ++registration_checks_;
        const std::string ref = field(r.body, "localWorkspaceRef");
        std::string found = "null";
        for (const Workspace& w : workspaces_)
            if (w.local_ref == ref)
                found = "{\"id\":" + quoted(w.id) + ",\"revision\":" + std::to_string(w.revision) + "}";
        // Two ways to say that nothing is registered: the key with null, or, with the switch set,
        // no key at all.
        const std::string workspace =
            found == "null" && omit_unregistered_workspace ? std::string() : ",\"workspace\":" + found;
        return {200, "{\"deviceId\":" + quoted(device->id) + ",\"localWorkspaceRef\":" + quoted(ref) +
                         ",\"policyRevision\":" + field(r.body, "policyRevision") + workspace + "}"};
    }
    if (path == "/v1/workspaces/reconcile") {
        reconcile_bodies_.push_back(r.body);
        bool hold = false;
        {
            // Taken while mutex_ is held. This order is safe from deadlock because the waiting
            // branch below gives up mutex_ before it takes hold_mutex_.
            std::lock_guard hold_lock(hold_mutex_);
            hold = std::exchange(hold_next_, false);
        }
        if (hold) {
            // Taken: the row changes as for any publish; the reply waits.
            const StandInReply reply = publish(r, op, *device);
            // Without this the test could not read the lists, nor other requests be served, while
            // the reply waits.
            lock.unlock();
            std::unique_lock hold_lock(hold_mutex_);
            holding_ = true;
            hold_changed_.notify_all();
            hold_changed_.wait(hold_lock, [&] { return released_; });
            return reply;
        }
        return publish(r, op, *device);
    }
    return handle_rest(r, device);
}

// Runs under the lock taken in handle, after op was added to operations_. A first arrival
// therefore counts 1 and changes the row, a repeat counts 2 and does not; an empty op is not
// recorded, counts 0 and is applied each time.
StandInReply DirectoryStandIn::publish(const StandInRequest& r, const std::string& op, Device& device) {
    {
        const std::string ref = field(r.body, "localWorkspaceRef");
        for (Workspace& w : workspaces_)
            if (w.local_ref == ref) {
                // The same operation again is answered as before; a new one changes the row.
                if (std::count(operations_.begin(), operations_.end(), op) < 2) {
                    w.name = field(r.body, "displayName");
                    ++w.revision;
                }
                return {200, workspace_json(w)};
            }
        Workspace w{"ws-" + std::to_string(++counter_), device.id, field(r.body, "displayName"), ref};
        workspaces_.push_back(w);
        // Only a newly created row uses up this switch. The row is already stored, so a retry
        // finds it by its local reference.
        if (drop_next_reconcile_reply.exchange(false)) return {200, "", {}, true};
        return {200, workspace_json(w)};
    }
}

StandInReply DirectoryStandIn::handle_rest(const StandInRequest& r, Device* device) {
    const std::string path = r.path();
    if (path.starts_with("/v1/workspaces/") && r.method == "DELETE") {
        const std::string id = path.substr(15);
        for (auto it = workspaces_.begin(); it != workspaces_.end(); ++it)
            if (it->id == id) {
                // Read before the erase, which invalidates the iterator. A row at revision 1 is
                // reported as withdrawn through 2, and a second DELETE finds nothing and gets 404.
                const std::uint64_t revision = it->revision + 1;
                workspaces_.erase(it);
                return {200, "{\"workspaceId\":" + quoted(id) + ",\"registrationRevision\":" + std::to_string(revision) +
                                 ",\"revokedThroughRevision\":" + std::to_string(revision) + ",\"serverTimeMs\":1}"};
            }
        return {404, ""};
    }
    if (path.starts_with("/v1/presence/")) {
        device->online = true;
        return {200, R"({"serverTimeMs":1000,"leaseExpiresAtMs":61000,"heartbeatAfterMs":20001})"};
    }
    return {404, ""};
}

}  // namespace vantoril::test
