// The input is what a provider's account status command printed. It is read as
// the program reads it: judged by size, made UTF-8, the account's keys redacted,
// then each provider's reading of the text (Claude Code) or of the text as a
// 40x160 terminal screen shows it (the others). Checks: only the output limit
// refuses; a recognised status has a non-empty UTF-8 summary (at most four
// lines for Kiro CLI and Cursor).
#include <algorithm>

#include "fuzz_support.h"
#include "providers/account_status.h"
#include "terminal/terminal_screen.h"

namespace {

using namespace vantoril;
using namespace vantoril::providers;
using fuzz::check;

std::string screen_text(std::string_view text) {
    terminal::TerminalScreen screen(40, 160, 0);
    std::string fed;
    for (char c : text) {
        if (c == '\n') fed += '\r';
        fed += c;
    }
    screen.feed(fed);
    return screen.snapshot();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    auto judged = judge_account_output(Result<std::string>(std::string(bytes)));
    check(judged.ok() == (bytes.size() <= account_output_limit), "only the output limit refuses");
    if (!judged.ok()) return 0;
    check(fuzz::valid_utf8(*judged), "judged output is UTF-8");

    static const platform::VariableList entries = {
        {"OPENAI_API_KEY", "sk-fuzz"}, {"GH_TOKEN", "tok"}, {"PLAIN", "plain"}, {"EMPTY_KEY", ""}};
    const std::string text = redact_account_output(*judged, entries);
    check(fuzz::valid_utf8(text), "redacted output is UTF-8");
    const std::string screen = screen_text(text);

    for (ProviderCli cli : all_provider_clis) {
        auto status = interpret_account_status(cli, text, screen);
        if (!status.ok()) {
            check(status.error() == unrecognised_account_status, "an unrecognised status says so");
            continue;
        }
        check(!status->summary.empty() && fuzz::valid_utf8(status->summary), "a summary is UTF-8 text");
        if (cli == ProviderCli::KiroCli || cli == ProviderCli::Cursor)
            check(std::count(status->summary.begin(), status->summary.end(), '\n') <= 3, "at most four lines");
    }
    return 0;
}
