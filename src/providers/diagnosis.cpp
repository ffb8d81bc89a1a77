/*
 * Builds two lines for each provider, first the located command and then the install plan, which
 * is only rendered as text. Index order fixes the order of the listing.
 */
#include "providers/diagnosis.h"

#include "providers/install_plan.h"
#include "providers/locate.h"

namespace vantoril::providers {

std::string diagnose_providers() {
    std::string out;
    for (std::size_t index = 0; index < all_provider_clis.size(); ++index) {
        ProviderCli cli = *provider_cli_from_index(index);
        out += std::string(display_name(cli)) + ": " + debug_render(locate_provider_cli(cli)) + "\n";
        out += "Install plan (NOT EXECUTED): " + debug_render(provider_install_command(cli)) + "\n";
    }
    return out;
}

}  // namespace vantoril::providers
