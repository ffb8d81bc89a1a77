#pragma once
// The --diagnose-providers listing: located command and install plan of each
// provider in catalogue order. Nothing is installed or started.
#include <string>

namespace vantoril::providers {

// Ten lines, each ending in a line feed.
std::string diagnose_providers();

}  // namespace vantoril::providers
