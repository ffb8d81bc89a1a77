#pragma once
// The controls a provider row or desk shows for its CLI's maintenance, as the
// window builds them and as a host sends them to its viewers.
#include <string>

#include "json/record.h"

namespace vantoril::providers {

struct ProviderControls {
    std::string status;
    std::string output;
    bool updating = false;
    bool can_cancel = false;
    bool can_update = false;
    std::string update_label;
    bool restart_required = false;
    bool can_restart = false;
    bool operator==(const ProviderControls&) const = default;
};

// Open, with its array form in the order of the fields above; "update_label"
// may be missing.
const json::RecordDesc& json_record(ProviderControls*);

}  // namespace vantoril::providers
