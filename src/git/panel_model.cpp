/*
 * Stateless string helpers that turn a listing's root, paths and statuses into the name, labels
 * and colours to show.
 */
#include "git/panel_model.h"

namespace vantoril::git {

std::string repository_name(std::string_view root) {
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
    const std::size_t cut = root.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? root : root.substr(cut + 1));
}

std::string display_path(std::string_view path, std::string_view scope) {
    // The '/' test keeps siblings apart: with scope "src", "src/a.c" becomes "a.c" but "srcs/a.c"
    // stays whole.
    if (!scope.empty() && path.size() > scope.size() && path.starts_with(scope) && path[scope.size()] == '/')
        return std::string(path.substr(scope.size() + 1));
    return std::string(path);
}

std::uint32_t status_colour(std::string_view status) {
    if (status.find('M') != std::string_view::npos) return 0xF5CA52;
    if (status.find('D') != std::string_view::npos) return 0xFFB20A;
    return 0x00EDFF;
}

}  // namespace vantoril::git
