/*
 * Maps the exchange replies and the grant inside them between JSON and C++ records, then checks
 * the grant's values. The json_record and json_enum overloads only declare keys and variants; the
 * read functions hand a parsed value to the generic reader, which works from those declarations.
 * Reading settles shape alone, so a grant that reads well can still break the value rules, and
 * check_session_grant has to be called separately on it.
 */
#include "workspace_net/session_exchange_records.h"

#include <algorithm>

namespace vantoril::workspace_net {

using json::field;
using json::FieldDesc;
using json::RecordDesc;

const RecordDesc& json_record(SessionGrantWire*) {
    using R = SessionGrantWire;
    // The entry order is also the order of the array form, so moving a line changes what an array
    // grant means even though the object form reads the same.
    static const FieldDesc fields[] = {
        field<&R::protocol_version>("protocol_version"),
        field<&R::session_id>("session_id"),
        field<&R::principal>("principal"),
        field<&R::source_device>("source_device"),
        field<&R::destination_device>("destination_device"),
        field<&R::workspace_id>("workspace_id"),
        field<&R::host_incarnation>("host_incarnation"),
        field<&R::grant_revision>("grant_revision"),
        field<&R::nonce>("nonce"),
        field<&R::peer_fingerprint>("peer_fingerprint"),
        field<&R::connection_epoch>("connection_epoch"),
        field<&R::issued_at_ms>("issued_at_ms"),
        field<&R::expires_at_ms>("expires_at_ms"),
    };
    static const RecordDesc desc{"struct SessionGrantWire", fields};
    return desc;
}

const RecordDesc& json_record(ExchangeTarget*) {
    using R = ExchangeTarget;
    static const FieldDesc fields[] = {
        field<&R::workspace_id>("workspace_id"),
        field<&R::host_device_id>("host_device_id"),
        field<&R::host_incarnation>("host_incarnation"),
    };
    static const RecordDesc desc{"struct variant ExchangeResponse::Target", fields};
    return desc;
}

const RecordDesc& json_record(ExchangeWaiting*) {
    using R = ExchangeWaiting;
    // The one key in these records that may be absent; session_id then stays empty as an optional,
    // which differs from holding an empty string.
    static const FieldDesc fields[] = {field<&R::session_id>("session_id", json::Presence::Optional)};
    static const RecordDesc desc{"struct variant ExchangeResponse::Waiting", fields};
    return desc;
}

const RecordDesc& json_record(ExchangeOffer*) {
    using R = ExchangeOffer;
    static const FieldDesc fields[] = {field<&R::grant>("grant"), field<&R::sdp>("sdp")};
    static const RecordDesc desc{"struct variant ExchangeResponse::Offer", fields};
    return desc;
}

const RecordDesc& json_record(ExchangeAnswer*) {
    using R = ExchangeAnswer;
    static const FieldDesc fields[] = {field<&R::grant>("grant"), field<&R::sdp>("sdp")};
    static const RecordDesc desc{"struct variant ExchangeResponse::Answer", fields};
    return desc;
}

const RecordDesc& json_record(ExchangeRenewed*) {
    using R = ExchangeRenewed;
    static const FieldDesc fields[] = {field<&R::grant>("grant")};
    static const RecordDesc desc{"struct variant ExchangeResponse::Renewed", fields};
    return desc;
}

const RecordDesc& json_record(ExchangeClosed*) {
    static const RecordDesc desc{"struct variant ExchangeResponse::Closed", {}, true};
    return desc;
}

const json::EnumDesc& json_enum(ExchangeResponse*) {
    using E = ExchangeResponse;
    using json::Shape;
    // Each entry's place, and the index it is given, must match the order of alternatives in
    // ExchangeResponse::value. "closed" has no body and names no index, so its place as entry 5 is
    // what ties it to ExchangeClosed.
    static const json::VariantDesc variants[] = {
        json::alternative_variant<&E::value, 0>("target", Shape::Struct),
        json::alternative_variant<&E::value, 1>("waiting", Shape::Struct),
        json::alternative_variant<&E::value, 2>("offer", Shape::Struct),
        json::alternative_variant<&E::value, 3>("answer", Shape::Struct),
        json::alternative_variant<&E::value, 4>("renewed", Shape::Struct),
        json::VariantDesc("closed"),
    };
    static const json::EnumDesc desc{"ExchangeResponse", variants, "status", &json::variant_index<E>,
                                     &json::variant_select<E>};
    return desc;
}

Result<ExchangeResponse> read_exchange_response(json::Value body) {
    // A string, number, boolean or null is refused here with its own message, before the generic
    // reader sees it.
    if (!body.is_object() && !body.is_array()) return fail("refused, no effect: the exchange reply is not an object or array");
    return json::read_from_value<ExchangeResponse>(std::move(body));
}

Result<SessionGrantWire> read_session_grant(json::Value grant) {
    return json::read_from_value<SessionGrantWire>(std::move(grant));
}

namespace {

// Length is counted in bytes and the limit is inclusive: with limit 64, 64 letters pass and 65
// fail. Only ASCII is accepted, whatever the locale.
bool grant_identifier(const std::string& text, std::size_t limit) {
    return !text.empty() && text.size() <= limit && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == ':';
    });
}

}  // namespace

// Returns the first broken rule, or nullopt when all hold. build_session_grant in
// transport_contract.cpp applies the same sequence, so a change to the rules concerns both.
std::optional<GrantRefusal> check_session_grant(const SessionGrantWire& g) {
    // The rows refer to the grant's own strings without copying them. Both device rows share one
    // label, so a refusal does not tell which device was wrong.
    const struct {
        const std::string& text;
        std::size_t limit;
        const char* label;
    } texts[] = {
        {g.session_id, 64, "session"},         {g.principal, 96, "principal"},
        {g.source_device, 64, "device"},       {g.destination_device, 64, "device"},
        {g.workspace_id, 64, "workspace"},     {g.host_incarnation, 64, "host incarnation"},
        {g.nonce, 96, "admission nonce"},      {g.peer_fingerprint, 128, "peer fingerprint"},
    };
    for (const auto& t : texts)
        if (!grant_identifier(t.text, t.limit)) return GrantRefusal{GrantRefusal::Kind::InvalidIdentifier, t.label, 0};
    if (g.protocol_version != 1) return GrantRefusal{GrantRefusal::Kind::UnsupportedProtocol, {}, g.protocol_version};
    // The order test comes before the subtraction because the times are unsigned: issued 5 and
    // expires 3 would wrap to a huge lifetime. Issued 1000 and expires 61000 is exactly 60000 and
    // passes; 61001 does not.
    if (g.grant_revision == 0 || g.connection_epoch == 0 || g.issued_at_ms >= g.expires_at_ms ||
        g.expires_at_ms - g.issued_at_ms > 60000)
        return GrantRefusal{GrantRefusal::Kind::InvalidLifetime, {}, 0};
    return std::nullopt;
}

}  // namespace vantoril::workspace_net
