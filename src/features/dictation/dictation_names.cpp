/*
 * Lists the four dictation request names and ties them to the tag "op".
 */
#include "features/dictation/dictation_names.h"

namespace vantoril::dictation {

namespace {
constexpr std::string_view requestVariants[] = {"begin", "chunk", "finish", "cancel"};
}  // namespace

const json::TaggedEnumNames kRequestNames{"Request", "op", requestVariants};

}  // namespace vantoril::dictation
