/*
 * Tracks application connections by workspace and, under each one, the agents' sessions with their
 * grants, action catalogue, pending invocations and observation buffer. A connection is registered
 * and marked connected before it admits a session; a grant makes the session active, a catalogue
 * then gives it actions, and only after that can an invocation begin. Agent calls carry a
 * SessionRef that resolve_session_for_caller checks again on each use, while owner calls check the
 * workspace. A generation per agent and an incarnation per registration make refs to ended
 * sessions fail. The state lives in connections_, and no lock is taken here.
 */
#include "applications/connection_registry.h"

#include <limits>

#include "applications/connection_text.h"
#include "json/writer.h"

namespace vantoril::applications {

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Stays at the maximum instead of wrapping to 0, so a used-up counter never makes old generations
// valid again. Admission refuses an agent whose counter has reached that value.
std::uint64_t next_generation_after(std::uint64_t generation) { return generation == kMax ? kMax : generation + 1; }
}  // namespace

// The values are matched to ConnectionRegistration by position, so their order must follow its
// fields. Requested capabilities, client name and version, paths and the auto flags of the config
// are not carried over.
ConnectionRegistration make_connection_registration(const ConnectionConfig& config) {
    return {config.workspace_id,   config.connection_id, config.display_name, config.runner_key,
            config.allow_all_workspace_agents, config.allowed_agents, config.denied_agents};
}

// A denial wins over both ways of being allowed: with agent 7 in both sets, or denied while
// allow_all_workspace_agents is true, the answer is false.
bool is_eligible(const ConnectionRegistration& registration, std::uint64_t agent_id) {
    if (registration.denied_agents.contains(agent_id)) return false;
    return registration.allow_all_workspace_agents || registration.allowed_agents.contains(agent_id);
}

// Used for requested and for granted lists alike, before either becomes a set; a set alone would
// hide a repeat. An empty list passes.
Result<void> validate_capability_list(const std::vector<std::string>& capabilities) {
    if (capabilities.size() > kCapabilityLimit) return fail("Capability limit is " + std::to_string(kCapabilityLimit));
    // Holds views into the caller's strings, which stay in place while the loop runs.
    std::set<std::string_view> seen;
    for (const std::string& capability : capabilities) {
        VANTORIL_TRY(check_bounded_token("capability", capability));
        if (!seen.insert(capability).second) return fail("Duplicate requested capability");
    }
    return {};
}

// ---- connections ----

Result<std::uint64_t> ApplicationRegistry::register_application_connection(ConnectionRegistration registration) {
    // A long ID registers; its sessions fail on the stream ID at admission.
    VANTORIL_TRY(check_bounded_token("connection ID", registration.connection_id));
    VANTORIL_TRY(check_bounded_token("Runner key", registration.runner_key));
    VANTORIL_TRY(check_bounded_text("display name", registration.display_name, 120));
    if (registration.workspace_id == 0) return fail("Workspace ID must be nonzero");
    if (connections_.contains(registration.connection_id)) return fail("Connection ID already exists");
    if (connections_.size() >= kConnectionLimit) return fail("Connection limit is " + std::to_string(kConnectionLimit));
    // Checked last, just before the increment, so a refused registration uses up no incarnation.
    if (last_incarnation_ == kMax) return fail("Application registration incarnation exhausted");
    const std::uint64_t incarnation = ++last_incarnation_;
    // The ID is needed both as the map key and inside the registration, so it is copied before the
    // registration is moved away.
    std::string id = registration.connection_id;
    connections_.emplace(std::move(id), ConnectionEntry{std::move(registration), ConnectionState::Disconnected,
                                                        std::nullopt, incarnation, {}, {}});
    return incarnation;
}

// Lookup for calls made on behalf of the owner. The pointer leads into connections_, not to a
// copy, so it must not be used after the entry is erased.
Result<ConnectionEntry*> ApplicationRegistry::find_owned_connection(std::uint64_t owner_workspace,
                                                                    std::string_view connection_id) {
    auto it = connections_.find(connection_id);
    if (it == connections_.end()) return fail("Application connection not found");
    if (it->second.registration.workspace_id != owner_workspace)
        return fail("Application connection is outside the owner workspace");
    return &it->second;
}

// The lookup for agent calls. It differs from find_owned_connection in being const and in the
// wording of the workspace error.
Result<const ConnectionEntry*> ApplicationRegistry::find_caller_connection(std::uint64_t caller_workspace,
                                                                           std::string_view connection_id) const {
    auto it = connections_.find(connection_id);
    if (it == connections_.end()) return fail("Application connection not found");
    if (it->second.registration.workspace_id != caller_workspace)
        return fail("Application connection is outside the caller workspace");
    return &it->second;
}

Result<std::uint64_t> ApplicationRegistry::registration_incarnation_of(std::uint64_t owner_workspace,
                                                                       std::string_view connection_id) const {
    auto it = connections_.find(connection_id);
    if (it == connections_.end()) return fail("Application connection not found");
    if (it->second.registration.workspace_id != owner_workspace)
        return fail("Application connection is outside the owner workspace");
    return it->second.incarnation;
}

// Accepts any earlier state and leaves sessions and generation counters as they are; only the
// state and the last error change.
Result<void> ApplicationRegistry::mark_connection_connecting(std::uint64_t owner_workspace,
                                                             std::string_view connection_id) {
    ConnectionEntry* entry = VANTORIL_TRY(find_owned_connection(owner_workspace, connection_id));
    entry->state = ConnectionState::Connecting;
    entry->last_error.reset();
    return {};
}

// Admission requires this state. The error of an earlier failure is cleared here too, so listings
// stop showing it.
Result<void> ApplicationRegistry::mark_connection_connected(std::uint64_t owner_workspace,
                                                            std::string_view connection_id) {
    ConnectionEntry* entry = VANTORIL_TRY(find_owned_connection(owner_workspace, connection_id));
    entry->state = ConnectionState::Connected;
    entry->last_error.reset();
    return {};
}

// Ends every session of one connection. Pending invocations are moved out first, because clearing
// the sessions would destroy them, and are appended to `ended` so the caller can still report an
// outcome for each.
void ApplicationRegistry::end_sessions(ConnectionEntry& entry, std::vector<PendingInvocation>& ended) {
    for (auto& [id, session] : entry.sessions) {
        // Moves the agent's counter past the ended session: after generation 1 it holds 2, and the
        // next admission adds one more and gets 3.
        entry.generations[session.agent_id] = next_generation_after(session.generation);
        for (auto& [request, invocation] : session.pending) ended.push_back(std::move(invocation));
    }
    entry.sessions.clear();
}

// Returns the invocations that were still pending; they are no longer recorded anywhere in the
// registry, so the caller has to settle them, for which settle_pending_requests builds the
// outcomes.
Result<std::vector<PendingInvocation>> ApplicationRegistry::mark_connection_failed(std::uint64_t owner_workspace,
                                                                                   std::string_view connection_id,
                                                                                   std::string_view error) {
    ConnectionEntry* entry = VANTORIL_TRY(find_owned_connection(owner_workspace, connection_id));
    entry->state = ConnectionState::Failed;
    // The error text is stored within kLastErrorBytes, since it is repeated in every listing of
    // the connection.
    entry->last_error = cut_to_char_boundary(error, kLastErrorBytes);
    std::vector<PendingInvocation> ended;
    end_sessions(*entry, ended);
    return ended;
}

// Unlike a failure this leaves no last error, and it is the state that
// forget_application_connection demands. The returned invocations need settling in the same way.
Result<std::vector<PendingInvocation>> ApplicationRegistry::mark_connection_disconnected(std::uint64_t owner_workspace,
                                                                                         std::string_view connection_id) {
    ConnectionEntry* entry = VANTORIL_TRY(find_owned_connection(owner_workspace, connection_id));
    entry->state = ConnectionState::Disconnected;
    entry->last_error.reset();
    std::vector<PendingInvocation> ended;
    end_sessions(*entry, ended);
    return ended;
}

Result<void> ApplicationRegistry::forget_application_connection(std::uint64_t owner_workspace,
                                                                std::string_view connection_id) {
    ConnectionEntry* entry = VANTORIL_TRY(find_owned_connection(owner_workspace, connection_id));
    // A failed connection is refused as well, even though its sessions are already gone: it has to
    // be marked disconnected first.
    if (entry->state != ConnectionState::Disconnected || !entry->sessions.empty())
        return fail("Disconnect the application connection before forgetting it");
    // The generation counters go with the entry. If the same ID is registered again, generations
    // restart at 1, and the new incarnation is what tells old refs from new ones.
    connections_.erase(connections_.find(connection_id));
    return {};
}

// Connections the agent may not use are still listed, with eligible false; those of other
// workspaces are left out. The session count covers each admitted session, whether or not it has
// been granted yet.
std::vector<ConnectionSummary> ApplicationRegistry::list_connections_for_caller(std::uint64_t caller_workspace,
                                                                                std::uint64_t agent_id) const {
    std::vector<ConnectionSummary> out;
    for (const auto& [id, entry] : connections_) {
        if (entry.registration.workspace_id != caller_workspace) continue;
        out.push_back({id, entry.registration.display_name, entry.state, entry.sessions.size(),
                       is_eligible(entry.registration, agent_id), entry.last_error});
    }
    return out;
}

// ---- sessions and grants ----

Result<SessionRef> ApplicationRegistry::admit_application_session(std::uint64_t caller_workspace,
                                                                  std::uint64_t agent_id,
                                                                  std::string_view connection_id,
                                                                  const std::vector<std::string>& requested) {
    VANTORIL_TRY(validate_capability_list(requested));
    const ConnectionEntry* found = VANTORIL_TRY(find_caller_connection(caller_workspace, connection_id));
    // The lookup is const and words its errors for the caller; this method is not const, so the
    // entry may be changed through the cast.
    ConnectionEntry& entry = const_cast<ConnectionEntry&>(*found);
    const std::string& id = entry.registration.connection_id;
    if (entry.state != ConnectionState::Connected) return fail("Application connection is not connected");
    if (!is_eligible(entry.registration, agent_id)) return fail("Caller is not eligible for this application connection");
    // Compared as a set, so the order of the request does not matter: "b", "a" matches a session
    // admitted with "a", "b".
    const std::set<std::string> requested_set(requested.begin(), requested.end());
    for (const auto& [session_id, session] : entry.sessions) {
        if (session.agent_id != agent_id) continue;
        if (session.requested_capabilities != requested_set)
            return fail("Existing session was admitted with different requested capabilities");
        return SessionRef{id, session_id, session.stream_id, session.generation, entry.incarnation};
    }
    // Tested after the search for an existing session, so an agent that already has one gets it
    // back even when the connection is full.
    if (entry.sessions.size() >= kSessionLimit) return fail("Session limit is " + std::to_string(kSessionLimit));
    // An agent without a counter starts at 1. Otherwise the stored value plus one is used: a
    // session of generation 1 that was closed left 2 behind, so the next one is generation 3.
    std::uint64_t generation = 1;
    if (auto counter = entry.generations.find(agent_id); counter != entry.generations.end()) {
        if (counter->second == kMax) return fail("Session generation exhausted");
        generation = counter->second + 1;
    }
    // Taken at once: a later failure still consumes it.
    entry.generations[agent_id] = generation;
    const std::string agent = std::to_string(agent_id);
    const std::string gen = std::to_string(generation);
    // For workspace 3, connection "lab", agent 7 and generation 1 this gives session ID "a7-g1"
    // and stream ID "polvane:w3:clab:a7:g1". The session ID is unique only within its connection;
    // the stream ID names workspace and connection too.
    std::string session_id = "a" + agent + "-g" + gen;
    std::string stream_id =
        "polvane:w" + std::to_string(caller_workspace) + ":c" + id + ":a" + agent + ":g" + gen;
    VANTORIL_TRY(check_bounded_token("session ID", session_id));
    VANTORIL_TRY(check_bounded_token("stream ID", stream_id));
    // Granted capabilities and the active flag are left alone here; apply_session_grant sets them.
    ApplicationSession session;
    session.stream_id = stream_id;
    session.agent_id = agent_id;
    session.generation = generation;
    session.requested_capabilities = requested_set;
    // The session ID is copied here, because the ref returned next still needs it.
    entry.sessions.emplace(session_id, std::move(session));
    return SessionRef{id, std::move(session_id), std::move(stream_id), generation, entry.incarnation};
}

namespace {
// Ownership is tested before the generation, so an agent using another's session is told that and
// not that its ref is stale.
Result<void> check_session_owner_and_generation(std::uint64_t agent_id, const SessionRef& ref,
                                                const ApplicationSession& session) {
    if (session.agent_id != agent_id) return fail("Application session belongs to another caller");
    if (session.generation != ref.generation || session.stream_id != ref.stream_id)
        return fail("Stale application session generation");
    return {};
}
}  // namespace

// The gate for agent calls that carry a ref. It checks workspace, incarnation, session, owner and
// generation in turn, and the first mismatch decides the error. The pointer is good only until the
// session is erased.
Result<const ApplicationSession*> ApplicationRegistry::resolve_session_for_caller(std::uint64_t caller_workspace,
                                                                                  std::uint64_t agent_id,
                                                                                  const SessionRef& ref) const {
    const ConnectionEntry* entry = VANTORIL_TRY(find_caller_connection(caller_workspace, ref.connection_id));
    // After a connection is forgotten and registered again, agent 7 can hold "a7-g1" once more
    // with the same stream ID and generation. Only the incarnation then shows that an older ref
    // belongs to the former registration.
    if (entry->incarnation != ref.incarnation) return fail("Stale application registration incarnation");
    auto it = entry->sessions.find(ref.session_id);
    if (it == entry->sessions.end()) return fail("Application session not found or revoked");
    VANTORIL_TRY(check_session_owner_and_generation(agent_id, ref, it->second));
    return &it->second;
}

// Runs the const checks once and lifts const from the result, which is allowed because this method
// itself is not const.
Result<ApplicationSession*> ApplicationRegistry::resolve_session_for_caller_mut(std::uint64_t caller_workspace,
                                                                                std::uint64_t agent_id,
                                                                                const SessionRef& ref) {
    const ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller(caller_workspace, agent_id, ref));
    return const_cast<ApplicationSession*>(session);
}

// Activates the session with the capabilities the host allowed, a subset of those requested. An
// empty grant also activates it, but then no action can pass the catalogue's capability check.
Result<void> ApplicationRegistry::apply_session_grant(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                      const SessionRef& ref, const std::vector<std::string>& granted) {
    VANTORIL_TRY(validate_capability_list(granted));
    ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller_mut(caller_workspace, agent_id, ref));
    // The whole list is checked before anything is stored, so a refused grant leaves the session
    // unchanged. An accepted one replaces the previous grant and does not add to it.
    for (const std::string& capability : granted)
        if (!session->requested_capabilities.contains(capability))
            return fail("Host granted a capability the caller did not request");
    session->granted_capabilities = std::set<std::string>(granted.begin(), granted.end());
    session->active = true;
    return {};
}

Result<void> ApplicationRegistry::close_application_session(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                            const SessionRef& ref) {
    const ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller(caller_workspace, agent_id, ref));
    // The lookup cannot miss: resolving the ref has just found this connection.
    ConnectionEntry& entry = connections_.find(ref.connection_id)->second;
    // Must come before the erase, since `session` points into the element being removed.
    // Invocations still pending go with the session and are not returned.
    entry.generations[session->agent_id] = next_generation_after(session->generation);
    entry.sessions.erase(ref.session_id);
    return {};
}

// The owner's way to end an agent's session, needing no ref from the agent. An agent without a
// session is not an error: the result is then empty.
Result<std::optional<SessionRef>> ApplicationRegistry::revoke_agent_session(std::uint64_t owner_workspace,
                                                                           std::string_view connection_id,
                                                                           std::uint64_t agent_id) {
    ConnectionEntry* entry = VANTORIL_TRY(find_owned_connection(owner_workspace, connection_id));
    for (auto it = entry->sessions.begin(); it != entry->sessions.end(); ++it) {
        if (it->second.agent_id != agent_id) continue;
        // Built before the erase, because it copies strings out of the element that goes away.
        SessionRef ref{std::string(connection_id), it->first, it->second.stream_id, it->second.generation,
                       entry->incarnation};
        entry->generations[agent_id] = next_generation_after(it->second.generation);
        entry->sessions.erase(it);
        // Stopping at the first match is enough, as admission keeps at most one session per agent
        // on a connection.
        return std::optional<SessionRef>(std::move(ref));
    }
    return std::optional<SessionRef>();
}

// ---- action catalogue ----

namespace {
// A text shorter than the prefix simply compares unequal; substr shortens the length and does not
// throw.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
}  // namespace

// Replaces the session's catalogue as a whole. With revision 5 in place, 4 is stale, 5 is accepted
// only with identical content, and 6 may bring anything valid. Revision 0 stands for an empty
// catalogue and is accepted only while no higher one has been applied.
Result<void> ApplicationRegistry::apply_action_catalogue(std::uint64_t caller_workspace, std::uint64_t agent_id,
                                                         const SessionRef& ref, std::uint64_t revision,
                                                         std::vector<AdvertisedAction> actions) {
    if (revision != 0 && actions.size() > kActionLimit) return fail("Action limit is " + std::to_string(kActionLimit));
    if (revision == 0 && !actions.empty()) return fail("A zero action catalogue revision must be empty");
    ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller_mut(caller_workspace, agent_id, ref));
    if (!session->active) return fail("Application session is not active");
    if (revision < session->catalogue_revision) return fail("Stale action catalogue revision");
    // Built aside, so an invalid action anywhere in the list leaves the current catalogue
    // untouched.
    std::map<std::string, AdvertisedAction> catalogue;
    for (AdvertisedAction& action : actions) {
        VANTORIL_TRY(check_bounded_token("action name", action.action_name));
        VANTORIL_TRY(check_bounded_token("required capability", action.required_capability));
        VANTORIL_TRY(check_bounded_text("action description", action.description, 4096));
        if (action.definition_revision == 0) return fail("Action definition revision must be positive");
        if (action.semantics != "realtime" && action.semantics != "durable")
            return fail("Action semantics must be realtime or durable");
        // Keeps advertised names apart from the tool names that begin with these prefixes.
        if (starts_with(action.action_name, "quarryden_") || starts_with(action.action_name, "application_"))
            return fail("Application action collides with a reserved Quarryden tool namespace");
        if (!session->granted_capabilities.contains(action.required_capability))
            return fail("Action " + action.action_name + " requires an ungranted capability");
        if (catalogue.contains(action.action_name)) return fail("Duplicate advertised action name");
        // The name is copied for the key before the action that holds it is moved into the map.
        std::string name = action.action_name;
        catalogue.emplace(std::move(name), std::move(action));
    }
    // Compares entire definitions, schemas included, but not the order in which the actions were
    // sent, as both sides are maps keyed by name.
    if (revision == session->catalogue_revision && catalogue != session->catalogue)
        return fail("Action catalogue content changed without a revision change");
    session->catalogue = std::move(catalogue);
    session->catalogue_revision = revision;
    return {};
}

// The answer holds copies in ascending name order and stays valid after the catalogue is replaced.
Result<std::vector<AdvertisedAction>> ApplicationRegistry::list_session_actions(std::uint64_t caller_workspace,
                                                                                std::uint64_t agent_id,
                                                                                const SessionRef& ref) const {
    const ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller(caller_workspace, agent_id, ref));
    if (!session->active) return fail("Application session is not active");
    std::vector<AdvertisedAction> out;
    for (const auto& [name, action] : session->catalogue) out.push_back(action);
    return out;
}

// ---- invocations and observations ----

Result<PendingInvocation> ApplicationRegistry::begin_action_invocation(std::uint64_t caller_workspace,
                                                                       std::uint64_t agent_id, const SessionRef& ref,
                                                                       std::string_view request_id,
                                                                       std::string_view action_name,
                                                                       std::uint64_t definition_revision,
                                                                       const json::Value& arguments) {
    VANTORIL_TRY(check_bounded_token("request ID", request_id));
    // The bound applies to the compact text of the arguments, so whitespace in the caller's
    // original JSON does not count.
    if (json::write_compact(arguments).size() > kArgumentsBytes)
        return fail("Action arguments exceed the " + std::to_string(kArgumentsBytes) + " byte bound");
    ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller_mut(caller_workspace, agent_id, ref));
    if (!session->active) return fail("Application session is not active");
    // Request IDs need to be unique only among the session's pending invocations; a completed one
    // may be used again.
    if (session->pending.contains(std::string(request_id))) return fail("Request ID is already pending");
    if (session->pending.size() >= kPendingInvocationLimit)
        return fail("Pending action limit is " + std::to_string(kPendingInvocationLimit));
    auto action = session->catalogue.find(std::string(action_name));
    if (action == session->catalogue.end()) return fail("Action is not advertised for this session");
    // Equality is required, so a caller that read an older or newer definition is refused, and the
    // message names both revisions.
    if (action->second.definition_revision != definition_revision)
        return fail("Stale action definition revision: requested " + std::to_string(definition_revision) +
                    ", current " + std::to_string(action->second.definition_revision));
    PendingInvocation invocation{std::string(request_id), ref.session_id, std::string(action_name), ref.generation,
                                 definition_revision};
    session->pending.emplace(invocation.request_id, invocation);
    return invocation;
}

// Removes the pending record by its request ID and hands the given invocation back. A second
// completion fails, because the first one already removed the record.
Result<PendingInvocation> ApplicationRegistry::complete_action_invocation(std::uint64_t caller_workspace,
                                                                          std::uint64_t agent_id, const SessionRef& ref,
                                                                          PendingInvocation invocation) {
    ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller_mut(caller_workspace, agent_id, ref));
    if (session->pending.erase(invocation.request_id) == 0)
        return fail("Invocation is not pending for this caller session");
    return invocation;
}

// Gives an outcome in every case, even when the connection or session is already gone, so it also
// serves failures that arrive late. The pending record is removed only if the session still exists
// in the same generation.
ApplicationRequestOutcome ApplicationRegistry::fail_action_invocation(std::string_view connection_id,
                                                                      const PendingInvocation& invocation,
                                                                      OutcomeClass outcome, std::string_view message) {
    if (auto entry = connections_.find(connection_id); entry != connections_.end()) {
        auto session = entry->second.sessions.find(invocation.session_id);
        if (session != entry->second.sessions.end() && session->second.generation == invocation.generation)
            session->second.pending.erase(invocation.request_id);
    }
    return {invocation.request_id, outcome, std::nullopt, cut_to_char_boundary(message, 2048)};
}

namespace {
// Stands in for observations that were dropped. It keeps the revision and server tick of the one
// that caused it, with a null payload and no base revision.
ApplicationObservation marker(const ApplicationObservation& observation, std::string reason) {
    return {"resync_required", observation.revision, std::nullopt, observation.server_tick, json::Value(nullptr),
            std::move(reason)};
}

// Advances the current revision in both branches, so the next change is measured against this
// observation even if it was not kept.
void append_bounded(ApplicationSession& session, ApplicationObservation observation) {
    session.current_revision = observation.revision;
    if (session.observations.size() < kObservationBufferLimit) {
        session.observations.push_back(std::move(observation));
        return;
    }
    // A full buffer is emptied and the new observation is dropped too. If revision 41 overflows
    // it, a single marker at 41 remains, and a change based on 41 can follow it. The resync flag
    // stays set until a snapshot arrives.
    session.observations.clear();
    session.resync_required = true;
    session.observations.push_back(marker(observation, "Polvane observation buffer exceeded its bound"));
}
}  // namespace

// Takes in one observation for a session named by IDs and generation, with no agent or workspace
// check. Size is tested before any change, and a stale revision is refused without touching the
// buffer.
Result<void> ApplicationRegistry::record_application_observation(std::string_view connection_id,
                                                                 std::string_view session_id, std::uint64_t generation,
                                                                 ApplicationObservation observation) {
    auto entry = connections_.find(connection_id);
    if (entry == connections_.end()) return fail("Application connection not found");
    auto found = entry->second.sessions.find(std::string(session_id));
    if (found == entry->second.sessions.end()) return fail("Application session not found");
    ApplicationSession& session = found->second;
    if (session.generation != generation) return fail("Stale application session generation");
    if (json::write_to_text(observation, json::TextForm::Compact).size() > kObservationBytes)
        return fail("Observation exceeds the " + std::to_string(kObservationBytes) + " byte bound");
    if (observation.kind == "resync_required") {
        // Keeps the current revision from going backwards: at 12, a resync notice with revision 9
        // is stored as 12.
        if (observation.revision < session.current_revision) observation.revision = session.current_revision;
        session.observations.clear();
        session.resync_required = true;
        session.current_revision = observation.revision;
        session.observations.push_back(std::move(observation));
        return {};
    }
    // Revisions must rise strictly, for snapshots as well; gaps between them are allowed here.
    if (observation.revision <= session.current_revision) return fail("Observation revision is stale or duplicated");
    // A snapshot carries full state, so it needs no base revision, makes the buffered observations
    // obsolete and ends the need to resync.
    if (observation.kind == "snapshot") {
        session.observations.clear();
        session.resync_required = false;
        append_bounded(session, std::move(observation));
        return {};
    }
    // At revision 10, a change to 11 based on 10 is appended, while a change to 13 based on 12
    // leaves only a marker at 13. A missing base revision never equals the current one and so
    // counts as a gap. The call still succeeds, as the gap is reported to readers.
    if (observation.base_revision != session.current_revision) {
        session.observations.clear();
        session.resync_required = true;
        session.current_revision = observation.revision;
        session.observations.push_back(marker(observation, "Observation revision gap"));
        return {};
    }
    append_bounded(session, std::move(observation));
    return {};
}

// Reading removes nothing from the buffer. A reader moves on by passing the last revision it
// received as after_revision, and observations come oldest first.
Result<ObservationPage> ApplicationRegistry::read_application_observations(std::uint64_t caller_workspace,
                                                                           std::uint64_t agent_id,
                                                                           const SessionRef& ref,
                                                                           std::uint64_t after_revision,
                                                                           std::uint64_t limit) const {
    const ApplicationSession* session = VANTORIL_TRY(resolve_session_for_caller(caller_workspace, agent_id, ref));
    // A limit of 0 is treated as 1, and a large one is cut to kObservationPageLimit.
    const std::uint64_t clamped = limit == 0 ? 1 : std::min<std::uint64_t>(limit, kObservationPageLimit);
    ObservationPage page;
    page.current_revision = session->current_revision;
    // The flag is reported only to readers that are behind. With a marker at 13 as the current
    // revision, a reader at 10 gets the marker and true, while a reader at 13 gets an empty page
    // and false.
    if (session->resync_required) {
        // Held at the maximum, since adding one would wrap to 0 and make the reader look far
        // behind.
        const std::uint64_t next = after_revision == kMax ? kMax : after_revision + 1;
        page.resync_required = after_revision < session->current_revision ||
                               (!session->observations.empty() && next < session->observations.front().revision);
    }
    for (const ApplicationObservation& observation : session->observations) {
        if (page.observations.size() >= clamped) break;
        if (observation.revision > after_revision) page.observations.push_back(observation);
    }
    return page;
}

// Turns the invocations handed back by a failed or disconnected connection into outcomes, one for
// each and in the same order. They are Uncertain and without a result, because no answer was
// recorded before the session ended. It does not touch the registry, and an empty list gives an
// empty answer.
std::vector<ConnectionDispatchOutcome> settle_pending_requests(std::string_view connection_id,
                                                               const std::vector<PendingInvocation>& ended,
                                                               SettlementOccasion occasion) {
    const std::string_view message =
        occasion == SettlementOccasion::SidecarStopped ? kSidecarClosedOutcome : kConnectionClosedOutcome;
    std::vector<ConnectionDispatchOutcome> out;
    out.reserve(ended.size());
    for (const PendingInvocation& invocation : ended)
        out.push_back({std::string(connection_id),
                       {invocation.request_id, OutcomeClass::Uncertain, std::nullopt, std::string(message)}});
    return out;
}

}  // namespace vantoril::applications
