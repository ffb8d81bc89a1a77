/*
 * Fills in the update site from build settings and derives its addresses: a port of 8443 adds
 * ":8443" to the origin, no port adds nothing.
 */
#include "updates/update_site.h"

#include "updates/feed.h"

namespace vantoril::updates {

std::string UpdateSite::origin() const {
    return "https://" + host + (port ? ":" + std::to_string(*port) : std::string());
}

std::string UpdateSite::feed_url() const { return origin() + kFeedPath; }

UpdateSite built_in_update_site() {
    UpdateSite site;
    site.host = VANTORIL_UPDATE_HOST;
    // Lowers ASCII letters only, independent of the locale.
    for (char& c : site.host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto key = decode_hex_digest(VANTORIL_UPDATE_PUBLIC_KEY);
    if (key && key->size() == site.public_key.size()) std::copy(key->begin(), key->end(), site.public_key.begin());
    return site;
}

}  // namespace vantoril::updates
