#pragma once
// The page engine of the plugin page tabs on Linux: the helper program
// vantoril-webview (WebKitGTK), started on the first page and spoken to in
// JSON lines. A reader thread takes its answers, a writer thread feeds it and
// a third keeps the tail of what it writes on its standard error; all three
// end, and the helper with its web processes, when the engine is dropped.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/plugins/page_tabs.h"

namespace vantoril::plugins {

inline constexpr std::string_view kPageHelperName = "vantoril-webview";
inline constexpr std::size_t kHelperErrorTail = 4096;

// The helper next to the running program; none when it is not there.
std::optional<std::filesystem::path> find_page_helper();

struct PageHelperOptions {
    std::filesystem::path helper;
    // The program's X11 window the pages are put into; 0: none (tests).
    unsigned long parent_window = 0;
    // Called from the reader thread when the helper reported something.
    std::function<void()> wake;
    // Extra variables of the helper's environment (tests only).
    std::vector<std::pair<std::string, std::string>> environment;
};

class HelperPageEngine final : public PageEngine {
public:
    explicit HelperPageEngine(PageHelperOptions options);
    ~HelperPageEngine() override;

    Result<void> create(std::uint64_t view, const PageViewSpec& spec) override;
    void load(std::uint64_t view, const PageTarget& target, const std::string& html_base) override;
    void evaluate(std::uint64_t view, std::uint64_t call, const std::string& script) override;
    void reload(std::uint64_t view) override;
    void back(std::uint64_t view) override;
    void forward(std::uint64_t view) override;
    void place(std::uint64_t view, PageBounds bounds) override;
    void hide(std::uint64_t view) override;
    void close(std::uint64_t view) override;
    void release_keyboard() override;
    std::vector<PageEvent> poll() override;

    // The last bytes the helper wrote on its standard error.
    std::string error_tail() const;

private:
    struct Running;
    Result<void> start();
    void send(std::string line);

    PageHelperOptions options_;
    std::unique_ptr<Running> running_;
    std::optional<std::string> start_failure_;
    std::chrono::steady_clock::time_point failed_at_;
};

}  // namespace vantoril::plugins
