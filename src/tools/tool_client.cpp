#include "tools/tool_client.h"

#include <fmt/format.h>

#include <istream>
#include <ostream>

#include "json/text_reader.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "platform/environment.h"

namespace vantoril::tools {
namespace {

// Standard input up to one byte past the arguments gate.
Result<std::string> read_arguments_input(std::istream& in) {
    std::string text(kBridgeArgumentsLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return fail("failed to read standard input");
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The size gate comes before the UTF-8 check: the cut at one byte past the
    // gate can split a character, and oversized input must read as oversized.
    if (text.size() > kBridgeArgumentsLimit)
        return fail(fmt::format("refused, no effect: bridge_arguments gate limit={} actual={}", kBridgeArgumentsLimit,
                                text.size()));
    if (!base::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    std::string_view rest = text;
    while (rest.starts_with(bom)) rest.remove_prefix(bom.size());
    return std::string(rest);
}

}  // namespace

Result<void> run_tool_command_line_client(std::span<const std::string> args, std::istream& in, std::ostream& out) {
    if (args.size() != 3) return fail("Usage: --quarryden-tool TOOL JSON_ARGUMENTS REQUEST_ID (reuse request ID on retries)");
    auto credentials = VANTORIL_TRY(read_tool_endpoint_environment());
    std::string arguments_text;
    if (args[1] == "-") {
        auto input = VANTORIL_TRY(read_arguments_input(in));
        arguments_text = std::move(input);
    } else {
        arguments_text = args[1];
    }
    auto arguments = VANTORIL_TRY(json::parse_bytes(arguments_text));
    auto reply =
        VANTORIL_TRY(send_local_tool_request(credentials.endpoint, credentials.token, args[0], arguments, args[2]));
    std::string line = std::move(reply);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    out << line;
    out.flush();
    return {};
}

}  // namespace vantoril::tools
