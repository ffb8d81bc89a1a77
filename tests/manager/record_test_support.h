#pragma once
// What the record tests of the manager share.
#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::manager::testing {

// The refusal of a manager command with an unknown op.
inline constexpr const char* kOps =
    "expected one of `create_task`, `assign_task`, `launch_worker`, `send_message`, `submit_result`, "
    "`review_result`, `request_help`, `cancel_task`, `amend_task`, `task_lifecycle`, `plan_link`, `plan_status`";

// One input and what reading it gives: "ok" or the refusal.
struct Row {
    std::string input;
    std::string result;
};

// Reading the text as a T: "ok", or the refusal without its " at line L column C" suffix.
template <class T> std::string err(const std::string& text) {
    auto r = json::read_record_from_text<T>(text);
    if (r) return "ok";
    auto at = r.error().rfind(" at line ");
    return at == std::string::npos ? r.error() : r.error().substr(0, at);
}

// The record as compact JSON text.
template <class T> std::string compact(const T& record) { return json::write_to_text(record, json::TextForm::Compact); }

}  // namespace vantoril::manager::testing
