#pragma once
// The names of this process's threads, as the system lists them.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace vantoril::app {

inline std::multiset<std::string> thread_names() {
    std::multiset<std::string> out;
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) out.insert(name);
    }
    return out;
}

}  // namespace vantoril::app
