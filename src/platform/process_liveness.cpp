#include "platform/process_liveness.h"

#include <cerrno>
#include <fstream>
#include <string>

#include <signal.h>
#include <sys/types.h>

namespace vantoril::platform {

bool process_is_running(std::uint32_t pid) {
    if (pid == 0 || pid > 0x7fffffffu) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A zombie has ended; only its exit status waits to be collected.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    return line[close + 2] != 'Z' && line[close + 2] != 'X';
}

}  // namespace vantoril::platform
