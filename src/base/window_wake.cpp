#include "base/window_wake.h"

#include <memory>
#include <mutex>

namespace vantoril::base {
namespace {

std::mutex& wake_mutex() {
    static auto* m = new std::mutex;  // never destroyed: readers may outlive main
    return *m;
}
std::function<void(WindowWake)>& installed() {
    static auto* wake = new std::function<void(WindowWake)>;
    return *wake;
}

}  // namespace

void set_window_wake(std::function<void(WindowWake)> wake) {
    std::lock_guard lock(wake_mutex());
    installed() = std::move(wake);
}

void wake_window(WindowWake why) {
    std::lock_guard lock(wake_mutex());
    if (installed()) installed()(why);
}

}  // namespace vantoril::base
