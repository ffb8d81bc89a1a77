// The input's first byte picks one of the directory client's calls and a reply
// status; the rest is what the workspace directory service answers, one reply
// per NUL-separated part (the last part answers any further request): a whole
// HTTP reply when it starts with "HTTP/", else a body under that status. The
// replies are served over loopback HTTPS to the call. Checks: what a call returns agrees with what it
// asked, and a directory lists at most 128 devices, each workspace under the
// device that hosts it, this computer marked only by its own id.
#include <cstring>

#include "account/device_identity.h"
#include "account/directory_client.h"
#include "account/discovery_runtime.h"
#include "fuzz_support.h"
#include "loopback_tls.h"

namespace {

using namespace vantoril;
using namespace vantoril::account;
using fuzz::check;

constexpr std::string_view token = "access-token-1";
constexpr std::string_view device = "device-1";

// There is always at least one part, since input without a NUL comes back whole and empty input
// gives one empty part. For example, "a\0b" gives "a" and "b", and "a\0" gives "a" and an empty
// part. The parts are views into the input's bytes, so they last no longer than it does.
std::vector<std::string_view> parts_of(std::string_view input) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t nul = input.find('\0');
        parts.push_back(input.substr(0, nul));
        if (nul == std::string_view::npos) return parts;
        input.remove_prefix(nul + 1);
    }
}

void check_directory(const DirectoryCache& cache) {
    check(cache.devices.size() <= 128, "a directory lists at most 128 devices");
    for (const CachedDevice& d : cache.devices) {
        // The comparison works both ways: a marked device with another id fails, and so does this
        // computer's own row left unmarked.
        check(d.is_this_computer == (d.row_key == device), "only this computer's own id marks it");
        for (const CachedWorkspace& w : d.workspaces)
            check(w.presence != DevicePresence::Revoked, "a listed workspace is online or offline");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::LoopbackTls& server = fuzz::LoopbackTls::shared();
    static const DeviceIdentityMaterial identity = [] {
        auto made = generate_device_identity();
        check(std::holds_alternative<DeviceIdentityMaterial>(made), "a device identity is made");
        return std::get<DeviceIdentityMaterial>(made);
    }();
    // Built once from the shared server's port and certificate file, so the server has to be
    // initialised first.
    static const DiscoveryTransport endpoint = [] {
        auto c = build_discovery_config("https://127.0.0.1:" + std::to_string(server.port()) + "/", "Fuzz desk",
                                        "linux", "0.1.4", server.ca_file());
        check(c.has_value(), "the endpoint is built");
        auto* e = &c->transport;
        // Every byte asked for is 7, so what the client draws from this source is the same on each
        // run and a saved input replays alike.
        e->random = [](std::span<std::uint8_t> bytes) {
            std::memset(bytes.data(), 7, bytes.size());
            return true;
        };
        return *e;
    }();
    // Without a first byte there is no call to pick, and size - 1 below would wrap round.
    if (size == 0) return 0;
    // The remainder picks the call and the quotient picks the status. A first byte of 45 gives
    // call 3 (45 % 7) and quotient 6, which is status 404.
    const std::size_t call = data[0] % 7;
    static constexpr int statuses[] = {200, 200, 200, 201, 401, 403, 404, 409, 429, 500};
    const int status = statuses[data[0] / 7 % std::size(statuses)];
    const std::vector<std::string_view> parts = parts_of(fuzz::as_text(data + 1, size - 1));
    // The handler holds this by reference, so it is declared before the exchange and outlives it.
    std::size_t next = 0;
    fuzz::LoopbackTls::Exchange exchange(server, [&](const fuzz::TlsRequest& request) {
        check(request.head.find("\r\nAuthorization: Bearer access-token-1\r\n") != std::string::npos,
              "every request carries the token");
        // With two parts, requests one, two and three get parts 0, 1 and 1. The list is never
        // empty, so size() - 1 cannot wrap.
        const std::string_view part = parts[std::min(next++, parts.size() - 1)];
        return fuzz::http_reply(part, status);
    });

    switch (call) {
    case 0: {
        auto enrolled = enroll_device(endpoint, token, identity, {"op-1", "Fuzz desk"});
        if (std::holds_alternative<EnrollmentResult>(enrolled)) check(exchange.served() == 1, "one reply enrolls");
        break;
    }
    case 1: {
        auto policy = send_availability_policy(endpoint, token, identity, {std::string(device), "op-2", 3, true});
        // The 3 and true compared here are the revision and availability sent in the request
        // above. A failure is an acceptable outcome and goes unchecked.
        if (auto* done = std::get_if<std::pair<std::uint64_t, bool>>(&policy))
            check(done->first > 3 && done->second, "the policy is the one asked for, at a later revision");
        break;
    }
    case 2: {
        auto state = check_registration_state(endpoint, token, identity, {std::string(device), "inst-1", 7, 3});
        // A successful answer may still hold no registration, so both layers are tested before the
        // fields are read.
        if (auto* found = std::get_if<std::optional<RegistrationRef>>(&state); found && *found)
            check(!(*found)->id.empty() && (*found)->id.size() <= 128 && (*found)->revision > 0,
                  "a registration has an id and a revision");
        break;
    }
    case 3:
    case 4: {
        WorkspaceOperationRequest r{"op-3", std::string(device), "inst-1", 7, "Desk", 3, std::nullopt, std::nullopt, false};
        // Call 3 sends the request as built, with no remote id or expected revision; call 4 turns
        // the same request into a withdrawal of "ws-1" at revision 2.
        if (call == 4) {
            r.withdraw = true;
            r.remote_workspace_id = "ws-1";
            r.expected_revision = 2;
        }
        auto done = send_workspace_operation(endpoint, token, identity, r);
        if (std::holds_alternative<ServiceFailure>(done)) break;
        auto& outcome = std::get<std::variant<WorkspaceProjection, WithdrawalResult>>(done);
        // A withdrawal must yield a WithdrawalResult and any other operation a
        // WorkspaceProjection; a mix-up in either direction aborts.
        check(std::holds_alternative<WithdrawalResult>(outcome) == r.withdraw, "the reply is the operation's own");
        break;
    }
    case 5: {
        auto lease = send_presence_start(endpoint, token, identity, {std::string(device), "inc-1", "c-1"});
        if (auto* seconds = std::get_if<std::uint64_t>(&lease)) check(*seconds >= 1, "a heartbeat waits a second or more");
        break;
    }
    // Only call 6 gets here, as the remainder is below 7.
    default: {
        auto directory = fetch_directory(endpoint, token, device);
        if (auto* cache = std::get_if<DirectoryCache>(&directory)) check_directory(*cache);
        // The last part answers every further request, so replies alone need not end a listing.
        // The bound counts requests served and applies to a failed listing too.
        check(exchange.served() <= 64, "a listing stops after 32 pages");
        break;
    }
    }
    return 0;
}
