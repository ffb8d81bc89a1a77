// The input is a saved Codex conversation (a rollout file of JSON lines whose
// first line is its metadata), copied into another Codex home as a resumed
// session on another account does. Checks: a copy is made only of a rollout
// whose metadata names the thread, lies below the destination's sessions folder
// with the source's bytes, and a second copy finds it; a refused copy leaves no
// temporary file behind.
#include "agents/codex/codex_saved_conversations.h"
#include "fuzz_support.h"
#include "json/text_reader.h"

using namespace vantoril;
using namespace vantoril::agents;
namespace fs = std::filesystem;
using fuzz::check;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool has_temporary_file(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().starts_with(".tmp")) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string thread = "0f8fad5b-d9cb-469f-a165-70867728950e";
    static const fs::path source =
        fuzz::scratch_folder() / "codex-a" / "sessions" / "2025" / ("rollout-2025-01-01T00-00-00-" + thread + ".jsonl");
    static const fs::path destination = fuzz::scratch_folder() / "codex-b";
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::write_file(source, bytes);
    fs::remove_all(destination);
    fs::create_directories(destination);

    auto copied = transfer_saved_codex_conversation(destination, source, thread);
    if (!copied.ok()) {
        check(!has_temporary_file(destination), "a refused copy leaves no temporary file");
        return 0;
    }
    const fs::path copy(*copied);
    check(copy.string().starts_with((destination / "sessions").string() + "/"), "the copy lies in the sessions folder");
    check(read_all(copy) == bytes, "the copy has the rollout's bytes");
    auto metadata = json::parse(bytes.substr(0, bytes.find('\n')));
    const json::Value* payload = metadata ? metadata->find("payload") : nullptr;
    const json::Value* id = payload ? payload->find("id") : nullptr;
    check(id && id->is_string() && id->as_string() == thread, "the rollout's metadata names the thread");
    auto found = find_saved_rollout(destination, thread);
    check(found.ok() && *found == copy.string(), "the copy is found");
    auto again = transfer_saved_codex_conversation(destination, source, thread);
    check(again.ok() && *again == *copied, "a second copy finds the first");
    return 0;
}
