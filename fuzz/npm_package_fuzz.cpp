// The input is what npm hands the program: the registry's latest-version reply
// and a provider package's package.json in a node_modules folder. Checks: a
// reply that reads has a version whose text reads back; a package resolves only
// to a regular file inside its node_modules folder, run through the listed node
// when it is a Node.js script.
#include "fuzz_support.h"
#include "providers/locate.h"
#include "providers/version_check.h"

namespace {

using namespace vantoril;
using namespace vantoril::providers;
namespace fs = std::filesystem;
using fuzz::check;

struct Folders {
    fs::path node_modules, bin, node;
};

// node_modules with each npm provider's package holding a Node.js script, a
// plain executable and a folder; a node in bin; a script outside.
Folders make_folders() {
    const fs::path root = fuzz::scratch_folder();
    Folders f{root / "nm" / "node_modules", root / "bin", root / "bin" / "node"};
    fuzz::write_file(f.node, "x");
    fuzz::write_file(root / "nm" / "outside.js", "#!/usr/bin/env node\n");
    for (ProviderCli cli : all_provider_clis) {
        auto package = npm_package(cli);
        if (!package) continue;
        const fs::path folder = f.node_modules / *package;
        fuzz::write_file(folder / "cli.js", "#!/usr/bin/env node\n");
        fuzz::write_file(folder / "bin" / executable_base_name(cli), "plain");
        fs::create_directories(folder / "dist");
    }
    return f;
}

bool inside(const fs::path& outer, const fs::path& inner) {
    auto a = outer.begin(), b = inner.begin();
    for (; a != outer.end(); ++a, ++b)
        if (b == inner.end() || *a != *b) return false;
    return true;
}

void check_resolved(const Folders& f, ProviderCli cli) {
    auto command = resolve_npm_package_cli(cli, f.node_modules, {f.bin});
    if (!command) return;
    const bool through_node = !command->args.empty();
    const fs::path launcher = through_node ? fs::path(command->args.front()) : fs::path(command->executable);
    if (through_node) check(command->executable == f.node.string(), "a script runs through the listed node");
    check(command->args.size() <= 1, "only the script precedes the caller's arguments");
    check(fs::is_regular_file(launcher), "the launcher is a regular file");
    check(inside(fs::canonical(f.node_modules), fs::canonical(launcher)), "the launcher lies inside node_modules");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folders folders = make_folders();
    const std::string_view bytes = fuzz::as_text(data, size);

    if (auto latest = read_latest_release(bytes)) {
        auto again = parse_semantic_version(latest->version.text());
        check(again.ok() && *again == latest->version, "the published version's text reads back");
    }

    for (ProviderCli cli : all_provider_clis) {
        auto package = npm_package(cli);
        if (!package) continue;
        fuzz::write_file(folders.node_modules / *package / "package.json", bytes);
        check_resolved(folders, cli);
    }
    return 0;
}
