/*
 * Opens the system's Vulkan loader once per process and forwards three Vulkan calls to it. Each
 * hidden entry point at the end asks vulkan_loader() for the shared table, whose first use reads
 * the GPU switch and walks the system folders. The table counts as loaded once
 * vkGetInstanceProcAddr is found, and the entry points test loaded() before they call through it.
 */
#include "features/dictation/gpu.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "features/dictation/engine.h"

namespace vantoril::dictation {

namespace fs = std::filesystem;

std::span<const fs::path> system_library_folders() {
    static const fs::path folders[] = {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"};
    return folders;
}

VulkanLoader load_vulkan_loader_from(std::span<const fs::path> folders, bool gpu_allowed) {
    VulkanLoader table;
    if (!gpu_allowed) return table;
    for (const fs::path& folder : folders) {
        const fs::path file = folder / "libvulkan.so.1";
        // dlopen resolves a relative path against the working directory, so a relative folder is
        // passed over.
        if (!file.is_absolute()) continue;
        // A full path: the loader is never searched for beside the program or in the working directory.
        void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) continue;
        table.vkGetInstanceProcAddr = ::dlsym(library, "vkGetInstanceProcAddr");
        if (!table.vkGetInstanceProcAddr) {
            ::dlclose(library);
            // A library without this symbol ends the search with an empty table; later folders are
            // not tried.
            return VulkanLoader{};
        }
        // Either of these two may stay null while loaded() is true, so their forwarders test the
        // pointer as well.
        table.vkGetPhysicalDeviceFeatures2 = ::dlsym(library, "vkGetPhysicalDeviceFeatures2");
        table.vkCmdCopyBuffer = ::dlsym(library, "vkCmdCopyBuffer");
        return table;  // the library is never released
    }
    return table;
}

VulkanLoader load_vulkan_loader() { return load_vulkan_loader_from(system_library_folders(), read_voice_gpu_switch()); }

const VulkanLoader& vulkan_loader() {
    // The static is initialised once, even under concurrent first calls, so a later change of the
    // switch has no effect in this process.
    static const VulkanLoader table = load_vulkan_loader();
    return table;
}

extern "C" int enumerate_instance_version_unavailable(std::uint32_t*) { return -3; }

}  // namespace vantoril::dictation

// The entry points under their Vulkan names. Hidden: they serve the statically
// linked backend and never stand in for the loader of other libraries.
using PFN = void (*)();
extern "C" __attribute__((visibility("hidden"))) PFN vkGetInstanceProcAddr(void* instance, const char* name) noexcept {
    const auto& table = vantoril::dictation::vulkan_loader();
    if (table.loaded())
        return reinterpret_cast<PFN (*)(void*, const char*)>(table.vkGetInstanceProcAddr)(instance, name);
    // Without a loader this one name resolves to a function that returns an error code; another
    // name, or a null one, gives null.
    if (name && std::strcmp(name, "vkEnumerateInstanceVersion") == 0)
        return reinterpret_cast<PFN>(&vantoril::dictation::enumerate_instance_version_unavailable);
    return nullptr;
}
extern "C" __attribute__((visibility("hidden"))) void vkGetPhysicalDeviceFeatures2(void* device, void* features) noexcept {
    const auto& table = vantoril::dictation::vulkan_loader();
    // Without a function to forward to, the call does nothing and features stays as the caller
    // left it.
    if (table.loaded() && table.vkGetPhysicalDeviceFeatures2)
        reinterpret_cast<void (*)(void*, void*)>(table.vkGetPhysicalDeviceFeatures2)(device, features);
}
extern "C" __attribute__((visibility("hidden"))) void vkCmdCopyBuffer(void* command_buffer, std::uint64_t source,
                                                                      std::uint64_t destination, std::uint32_t count,
                                                                      const void* regions) noexcept {
    const auto& table = vantoril::dictation::vulkan_loader();
    if (table.loaded() && table.vkCmdCopyBuffer)
        reinterpret_cast<void (*)(void*, std::uint64_t, std::uint64_t, std::uint32_t, const void*)>(table.vkCmdCopyBuffer)(
            command_buffer, source, destination, count, regions);
}
