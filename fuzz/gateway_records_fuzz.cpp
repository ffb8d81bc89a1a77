// The input is the text of one message from the signalling gateway, read as the
// client reads the reply to a request (see gateway_checks.h).
#include "gateway_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantoril::fuzz::check_gateway_text(vantoril::fuzz::as_text(data, size));
    return 0;
}
