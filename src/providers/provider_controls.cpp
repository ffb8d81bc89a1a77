#include "providers/provider_controls.h"

namespace vantoril::providers {

const json::RecordDesc& json_record(ProviderControls*) {
    using R = ProviderControls;
    using json::defaulted;
    using json::field;
    static const json::FieldDesc fields[] = {
        field<&R::status>("status"),
        field<&R::output>("output"),
        field<&R::updating>("updating"),
        field<&R::can_cancel>("can_cancel"),
        field<&R::can_update>("can_update"),
        defaulted<&R::update_label>("update_label"),
        field<&R::restart_required>("restart_required"),
        field<&R::can_restart>("can_restart"),
    };
    // The fields are listed in their array order; the object form, like every
    // object the window writes, keeps its members sorted by key and is read by name.
    static const json::RecordDesc desc{"struct ProviderControls", fields, true, true};
    return desc;
}

}  // namespace vantoril::providers
