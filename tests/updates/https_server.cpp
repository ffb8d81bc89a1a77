/*
 * Answers loopback requests from a table that the test fills, with one mutex around the routes and
 * the counts.
 */
#include "https_server.h"

namespace vantoril::test {

HttpsServer::HttpsServer(const std::string& folder)
    : server_(folder, [this](const HttpsRequest& request) { return answer(request); }) {}

void HttpsServer::set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

int HttpsServer::hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
}

HttpsAnswer HttpsServer::answer(const HttpsRequest& request) {
    // Stands for paths without a route. A found route is copied under the lock, so a later set
    // cannot change this answer.
    Route route{404, "not here"};
    {
        std::lock_guard lock(mutex_);
        ++hits_[request.path];
        if (auto it = routes_.find(request.path); it != routes_.end()) route = it->second;
    }
    return {route.status, route.extra_headers, route.body, route.declared, route.omit_length};
}

}  // namespace vantoril::test
