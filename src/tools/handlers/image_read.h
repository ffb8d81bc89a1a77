#pragma once
// quarryden_read_image: a local image confined to the workspace or the preview
// folder, fitted as a JPEG of at most 160 KiB; read on a worker thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/value.h"
#include "tools/local_tool_endpoint.h"

namespace vantoril::tools::handlers {

inline constexpr std::uint64_t kReadImageBudget = 163840;
inline constexpr std::uint32_t kReadImageDefaultSide = 1600;
inline constexpr std::uint32_t kRemotePreviewSide = 2048;
inline constexpr std::uint64_t kRemotePreviewBudget = 2097152;

// The tool's arguments: `path`, and `max_dimension` (default 1600). Unknown
// keys are refused; the array form holds the path, then optionally the side.
struct Arguments {
    std::string path;
    std::uint32_t max_dimension = kReadImageDefaultSide;
};
// Reads the arguments, or gives the reader's sentence; checks no ranges.
Result<Arguments> read_image_read_arguments_from_value(json::Value value);

std::optional<std::filesystem::path> find_image_preview_directory();
Result<json::Value> run_read_image_tool(const std::filesystem::path& workspace,
                                        const std::optional<std::filesystem::path>& previews,
                                        const json::Value& arguments);
// A viewer's image: always a valid record, with the fitting's failure in `error`.
json::Value build_remote_image_preview(const std::string& path_text, const std::filesystem::path& resolved);

// The process-wide count of running reads (at most two).
std::atomic<unsigned>& image_read_slots();

// Answers `reply` exactly once: at once when refused, else from a worker thread.
void start_image_read(std::filesystem::path workspace, json::Value arguments, ReplySender reply);
// Runs `body` on a new detached thread; throws std::system_error when it cannot.
using ThreadStarter = std::function<void(std::function<void()> body)>;
// Takes the reply once; dropping it unsent means the outcome is unknown.
using ReplySink = std::function<void(AppToolReply)>;
// Starts `body` on a detached thread of its own.
void start_detached_thread(std::function<void()> body);
void start_image_read(std::filesystem::path workspace, json::Value arguments, ReplySink reply,
                      const ThreadStarter& start);

}  // namespace vantoril::tools::handlers
