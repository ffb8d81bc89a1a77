#include "manager/request_records.h"

namespace vantoril::manager {

using json::alternative_variant;
using json::defaulted;
using json::EnumDesc;
using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;
using json::Shape;
using json::VariantDesc;

// ---- worker reports

const RecordDesc& json_record(WorkerReportStep*) {
    static const FieldDesc fields[] = {field<&WorkerReportStep::label>("label")};
    static const RecordDesc desc{"struct WorkerReportStep", fields};
    return desc;
}

const RecordDesc& json_record(WorkerReportEvidence*) {
    using R = WorkerReportEvidence;
    static const FieldDesc fields[] = {field<&R::label>("label"), field<&R::reference>("reference")};
    static const RecordDesc desc{"struct WorkerReportEvidence", fields};
    return desc;
}

const RecordDesc& json_record(WorkerImplementationPlan*) {
    using R = WorkerImplementationPlan;
    static const FieldDesc fields[] = {field<&R::name>("name"),
                                       defaulted<&R::expected_revision>("expected_revision", true)};
    static const RecordDesc desc{"struct WorkerImplementationPlan", fields};
    return desc;
}

const RecordDesc& json_record(DeclareStepsReport*) {
    using R = DeclareStepsReport;
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),
        field<&R::attempt>("attempt"),
        field<&R::expected_task_revision>("expected_task_revision"),
        field<&R::steps>("steps"),
        defaulted<&R::implementation_plan>("implementation_plan", true),
    };
    static const RecordDesc desc{"struct variant WorkerReport::DeclareSteps", fields};
    return desc;
}

const RecordDesc& json_record(UpdateStepReport*) {
    using R = UpdateStepReport;
    static const FieldDesc fields[] = {
        defaulted<&R::task_id>("task_id", true),
        defaulted<&R::attempt>("attempt", true),
        defaulted<&R::expected_task_revision>("expected_task_revision", true),
        json::usize_field<&R::step_index>("step_index"),
        field<&R::state>("state"),
    };
    static const RecordDesc desc{"struct variant WorkerReport::UpdateStep", fields};
    return desc;
}

const RecordDesc& json_record(SubmitReport*) {
    using R = SubmitReport;
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),
        field<&R::attempt>("attempt"),
        field<&R::expected_task_revision>("expected_task_revision"),
        field<&R::summary>("summary"),
        defaulted<&R::evidence>("evidence"),
    };
    static const RecordDesc desc{"struct variant WorkerReport::Submit", fields};
    return desc;
}

const RecordDesc& json_record(ReadFeedbackReport*) {
    using R = ReadFeedbackReport;
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),
        field<&R::review_task_revision>("review_task_revision"),
        field<&R::expected_feedback_revision>("expected_feedback_revision"),
        json::usize_defaulted<&R::offset>("offset"),
        json::usize_defaulted<&R::limit>("limit", true),
    };
    static const RecordDesc desc{"struct variant WorkerReport::ReadFeedback", fields};
    return desc;
}

const EnumDesc& json_enum(WorkerReport*) {
    using E = WorkerReport;
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("declare_steps", Shape::Struct),
        alternative_variant<&E::value, 1>("update_step", Shape::Struct),
        alternative_variant<&E::value, 2>("submit", Shape::Struct),
        alternative_variant<&E::value, 3>("read_feedback", Shape::Struct),
    };
    static const EnumDesc desc{"WorkerReport", variants, "operation", &json::variant_index<E>,
                               &json::variant_select<E>, {}, /*tag_names_only=*/true};
    return desc;
}

Result<WorkerReport> read_worker_report_request(json::Value arguments) {
    return json::read_from_value<WorkerReport>(std::move(arguments),
                                               json::ReadOptions{.tagged_bodies_buffered = true});
}

// ---- collaboration requests

const RecordDesc& json_record(SetRolesRequest*) {
    using R = SetRolesRequest;
    static const FieldDesc fields[] = {field<&R::agent>("agent"), field<&R::roles>("roles"),
                                       field<&R::expected_revision>("expected_revision")};
    static const RecordDesc desc{"struct variant CollaborationRequest::SetRoles", fields};
    return desc;
}

const RecordDesc& json_record(AddLinkRequest*) {
    using R = AddLinkRequest;
    static const FieldDesc fields[] = {
        field<&R::from_agent>("from_agent"),
        field<&R::to_agent>("to_agent"),
        field<&R::kind>("kind"),
        defaulted<&R::from_role>("from_role", true),
        defaulted<&R::to_role>("to_role", true),
        defaulted<&R::label>("label"),
        field<&R::expected_revision>("expected_revision"),
    };
    static const RecordDesc desc{"struct variant CollaborationRequest::AddLink", fields};
    return desc;
}

const RecordDesc& json_record(RemoveLinkRequest*) {
    using R = RemoveLinkRequest;
    static const FieldDesc fields[] = {
        field<&R::from_agent>("from_agent"),
        field<&R::to_agent>("to_agent"),
        field<&R::kind>("kind"),
        defaulted<&R::from_role>("from_role", true),
        defaulted<&R::to_role>("to_role", true),
        field<&R::expected_revision>("expected_revision"),
    };
    static const RecordDesc desc{"struct variant CollaborationRequest::RemoveLink", fields};
    return desc;
}

const EnumDesc& json_enum(CollaborationRequest*) {
    using E = CollaborationRequest;
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("set_roles", Shape::Struct),
        alternative_variant<&E::value, 1>("add_link", Shape::Struct),
        alternative_variant<&E::value, 2>("remove_link", Shape::Struct),
    };
    static const EnumDesc desc{"CollaborationRequest", variants, "operation", &json::variant_index<E>,
                               &json::variant_select<E>, {}, /*tag_names_only=*/true};
    return desc;
}

Result<CollaborationRequest> read_collaboration_request_from_value(json::Value arguments) {
    return json::read_from_value<CollaborationRequest>(std::move(arguments),
                                                       json::ReadOptions{.tagged_bodies_buffered = true});
}

// ---- agent control

const RecordDesc& json_record(AgentControlRequest*) {
    using R = AgentControlRequest;
    static const FieldDesc fields[] = {field<&R::operation>("operation"), field<&R::agent>("agent"),
                                       field<&R::reason>("reason")};
    static const RecordDesc desc{"struct AgentControlRequest", fields};
    return desc;
}

Result<AgentControlRequest> read_agent_control_request_from_value(json::Value arguments) {
    return json::read_from_value<AgentControlRequest>(std::move(arguments));
}

// ---- plugin operations
// Each variant's reader and field matcher come from its declaration below
// through the shared record reader; none is written by hand.

const RecordDesc& json_record(PluginRegister*) {
    using R = PluginRegister;
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        defaulted<&R::command>("command"),
        defaulted<&R::args>("args"),
        defaulted<&R::env>("env"),
        defaulted<&R::panel>("panel", true),
        defaulted<&R::url>("url"),
        defaulted<&R::private_>("private", true),
    };
    static const RecordDesc desc{"struct variant Operation::Register", fields};
    return desc;
}

const RecordDesc& json_record(PluginUpdate*) {
    using R = PluginUpdate;
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        defaulted<&R::command>("command", true),
        defaulted<&R::args>("args", true),
        defaulted<&R::env>("env", true),
        defaulted<&R::panel>("panel", true),
        defaulted<&R::enabled>("enabled", true),
        defaulted<&R::url>("url", true),
        defaulted<&R::private_>("private", true),
    };
    static const RecordDesc desc{"struct variant Operation::Update", fields};
    return desc;
}

namespace {
// One table per variant: R only keeps the instantiations apart.
template <class R>
const RecordDesc& name_only(std::string_view expecting) {
    static const FieldDesc fields[] = {field<&PluginName::name>("name")};
    static const RecordDesc desc{expecting, fields};
    return desc;
}
}  // namespace

const RecordDesc& json_record(PluginRemove*) { return name_only<PluginRemove>("struct variant Operation::Remove"); }
const RecordDesc& json_record(PluginCheck*) { return name_only<PluginCheck>("struct variant Operation::Check"); }
const RecordDesc& json_record(PluginPageText*) {
    return name_only<PluginPageText>("struct variant Operation::PageText");
}

const RecordDesc& json_record(PluginCall*) {
    using R = PluginCall;
    static const FieldDesc fields[] = {field<&R::name>("name"), field<&R::tool>("tool"),
                                       defaulted<&R::arguments>("arguments")};
    static const RecordDesc desc{"struct variant Operation::Call", fields};
    return desc;
}

const RecordDesc& json_record(PluginNavigate*) {
    using R = PluginNavigate;
    static const FieldDesc fields[] = {field<&R::name>("name"), field<&R::url>("url")};
    static const RecordDesc desc{"struct variant Operation::Navigate", fields};
    return desc;
}

const RecordDesc& json_record(PluginEval*) {
    using R = PluginEval;
    static const FieldDesc fields[] = {field<&R::name>("name"), field<&R::script>("script")};
    static const RecordDesc desc{"struct variant Operation::Eval", fields};
    return desc;
}

const EnumDesc& json_enum(PluginOperation*) {
    using E = PluginOperation;
    static const VariantDesc variants[] = {
        "list",
        alternative_variant<&E::value, 1>("register", Shape::Struct),
        alternative_variant<&E::value, 2>("update", Shape::Struct),
        alternative_variant<&E::value, 3>("remove", Shape::Struct),
        alternative_variant<&E::value, 4>("check", Shape::Struct),
        "scan",
        alternative_variant<&E::value, 6>("call", Shape::Struct),
        alternative_variant<&E::value, 7>("navigate", Shape::Struct),
        alternative_variant<&E::value, 8>("eval", Shape::Struct),
        alternative_variant<&E::value, 9>("page_text", Shape::Struct),
    };
    static const EnumDesc desc{"Operation", variants, "operation", &json::variant_index<E>,
                               &json::variant_select<E>, {}, /*tag_names_only=*/true};
    return desc;
}

Result<PluginOperation> read_plugin_operation_from_value(json::Value arguments) {
    return json::read_from_value<PluginOperation>(std::move(arguments),
                                                  json::ReadOptions{.tagged_bodies_buffered = true});
}

}  // namespace vantoril::manager
