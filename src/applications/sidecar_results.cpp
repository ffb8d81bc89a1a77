/*
 * Maps sidecar results and agent tool arguments from parsed JSON onto plain structs. Each
 * json_record overload returns a key table, chosen by the type of its unnamed and unused pointer
 * parameter. The public read functions at the end all pass through one template, which looks up
 * the record's table and applies one shared set of read options. The tables are function statics,
 * built on first use, so the references handed out stay valid.
 */
#include "applications/sidecar_results.h"

namespace vantoril::applications {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

const RecordDesc& json_record(OpenSessionResult*) {
    using R = OpenSessionResult;
    // The order here is also the order of the array form, so moving an entry changes which array
    // element fills which member.
    static const FieldDesc fields[] = {
        field<&R::session_id>("sessionId"),
        field<&R::generation>("generation"),
        field<&R::stream_id>("streamId"),
        field<&R::granted_capabilities>("grantedCapabilities"),
        field<&R::state>("state"),
    };
    static const RecordDesc desc{"struct OpenSessionResult", fields};
    return desc;
}

const RecordDesc& json_record(ActionsResult*) {
    using R = ActionsResult;
    static const FieldDesc fields[] = {
        field<&R::session_id>("sessionId"),
        field<&R::generation>("generation"),
        field<&R::action_revision>("actionRevision"),
        field<&R::actions>("actions"),
    };
    static const RecordDesc desc{"struct ActionsResult", fields};
    return desc;
}

const RecordDesc& json_record(ObserveResult*) {
    using R = ObserveResult;
    // Observations stay raw values at this stage, so a malformed one does not fail here but when
    // it is passed to read_application_observation_from_value.
    static const FieldDesc fields[] = {
        field<&R::session_id>("sessionId"),
        field<&R::generation>("generation"),
        field<&R::current_revision>("currentRevision"),
        field<&R::resync_required>("resyncRequired"),
        field<&R::observations>("observations"),
    };
    static const RecordDesc desc{"struct ObserveResult", fields};
    return desc;
}

const RecordDesc& json_record(InvokeResult*) {
    using R = InvokeResult;
    static const FieldDesc fields[] = {
        field<&R::session_id>("sessionId"),
        field<&R::generation>("generation"),
        field<&R::action_result>("actionResult"),
    };
    static const RecordDesc desc{"struct InvokeResult", fields};
    return desc;
}

const RecordDesc& json_record(ConnectionsArguments*) {
    // With no keys in the table, any key in the object form is unknown and refused.
    static const RecordDesc desc{"struct ConnectionsArguments", {}};
    return desc;
}

const RecordDesc& json_record(ActionsArguments*) {
    static const FieldDesc fields[] = {field<&ActionsArguments::connection_id>("connection_id")};
    static const RecordDesc desc{"struct ActionsArguments", fields};
    return desc;
}

namespace {
// Must stay equal to the initializer of ObserveArguments::limit, or a parsed record and a
// default-built one would differ.
std::uint64_t default_observe_limit() { return 64; }
}  // namespace

const RecordDesc& json_record(ObserveArguments*) {
    using R = ObserveArguments;
    // Only connection_id must be given: {"connection_id":"c1"} reads as after_revision 0 and limit
    // 64.
    static const FieldDesc fields[] = {
        field<&R::connection_id>("connection_id"),
        defaulted<&R::after_revision>("after_revision"),
        json::usize_defaulted<&R::limit, &default_observe_limit>("limit"),
    };
    static const RecordDesc desc{"struct ObserveArguments", fields};
    return desc;
}

const RecordDesc& json_record(InvokeArguments*) {
    using R = InvokeArguments;
    // The two optional members come last so that the array form can stop after expected_revision
    // or after arguments. An array therefore has four to six elements; a new required member
    // belongs before them.
    static const FieldDesc fields[] = {
        field<&R::connection_id>("connection_id"),
        field<&R::action_name>("action_name"),
        field<&R::definition_revision>("definition_revision"),
        field<&R::arguments>("arguments"),
        field<&R::expected_revision>("expected_revision", Presence::Optional),
        field<&R::idempotency_key>("idempotency_key", Presence::Optional),
    };
    static const RecordDesc desc{"struct InvokeArguments", fields};
    return desc;
}

namespace {

// Optional members at the end of an array form may be left off.
const json::ReadOptions& read_options() {
    // Records are listed by the address of their descriptor. The null pointers only select the
    // overload. ObserveArguments is not listed: its trailing members are defaulted, not optional.
    static const RecordDesc* const records[] = {
        &json_record(static_cast<ApplicationObservation*>(nullptr)),
        &json_record(static_cast<InvokeArguments*>(nullptr)),
    };
    static const json::ReadOptions options{.short_arrays_omit_optionals = records};
    return options;
}

// New readers should go through here too; calling json::read_from_value directly would lose the
// short array form for the listed records.
template <class T> Result<T> read(json::Value value) { return json::read_from_value<T>(std::move(value), read_options()); }

}  // namespace

Result<OpenSessionResult> read_open_session_result_from_value(json::Value v) { return read<OpenSessionResult>(std::move(v)); }
Result<ActionsResult> read_actions_result_from_value(json::Value v) { return read<ActionsResult>(std::move(v)); }
Result<ObserveResult> read_observe_result_from_value(json::Value v) { return read<ObserveResult>(std::move(v)); }
Result<ApplicationObservation> read_application_observation_from_value(json::Value v) {
    return read<ApplicationObservation>(std::move(v));
}
Result<InvokeResult> read_invoke_result_from_value(json::Value v) { return read<InvokeResult>(std::move(v)); }
Result<ConnectionsArguments> read_connections_arguments_from_value(json::Value v) {
    return read<ConnectionsArguments>(std::move(v));
}
Result<ActionsArguments> read_actions_arguments_from_value(json::Value v) { return read<ActionsArguments>(std::move(v)); }
Result<ObserveArguments> read_observe_arguments_from_value(json::Value v) { return read<ObserveArguments>(std::move(v)); }
Result<InvokeArguments> read_invoke_arguments_from_value(json::Value v) { return read<InvokeArguments>(std::move(v)); }

}  // namespace vantoril::applications
