#pragma once
// The three Vulkan entry points the GPU backend calls by name. Each loads the
// system's Vulkan loader on first use and forwards to it; without a loader, or
// with the GPU switched off, they answer as an empty Vulkan installation.
#include <filesystem>
#include <span>
#include <string>

namespace vantoril::dictation {

struct VulkanLoader {
    void* vkGetInstanceProcAddr = nullptr;
    void* vkGetPhysicalDeviceFeatures2 = nullptr;
    void* vkCmdCopyBuffer = nullptr;
    bool loaded() const { return vkGetInstanceProcAddr != nullptr; }
};

// The system library folders searched for libvulkan.so.1, in order: the
// Linux loader and its folders stand where the system directory's
// vulkan-1.dll would be on Windows.
std::span<const std::filesystem::path> system_library_folders();
// Fills a table from the first folder that holds the loader; empty when the
// GPU is off or no folder has it. Nothing outside the folders is searched.
VulkanLoader load_vulkan_loader_from(std::span<const std::filesystem::path> folders, bool gpu_allowed);
// The table from the system folders under the voice GPU switch.
VulkanLoader load_vulkan_loader();
// The process's table, filled once by load_vulkan_loader.
const VulkanLoader& vulkan_loader();

// The fallback for vkEnumerateInstanceVersion: VK_ERROR_INITIALIZATION_FAILED.
extern "C" int enumerate_instance_version_unavailable(std::uint32_t* version);

}  // namespace vantoril::dictation
