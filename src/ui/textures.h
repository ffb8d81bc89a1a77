#pragma once
// Textures by name, uploaded from RGBA pixels; needs the window's GL context.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "ui/image.h"

namespace vantoril::ui {

struct Texture {
    std::uintptr_t id = 0;  // the toolkit's texture id
    int width = 0;
    int height = 0;
};

// How a texture is sampled between its pixels: smoothly, or each pixel as a
// hard square (pixel art).
enum class TextureFilter { Linear, Nearest };

// Uploads RGBA pixels into the texture `id` (a new one when 0), clamped at
// its edges, without mipmaps; returns its id.
unsigned upload_rgba_texture(unsigned id, int width, int height, const void* pixels,
                             TextureFilter filter = TextureFilter::Linear);

class TextureCache {
public:
    TextureCache() = default;
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    const Texture* find(const std::string& name) const;
    // Uploads (or replaces) the named texture.
    const Texture& upload(const std::string& name, const RgbaImage& image,
                          TextureFilter filter = TextureFilter::Linear);
    // Deletes the named texture, if any.
    void release(const std::string& name);
    // Counts uploads and releases: a texture's pixels may change under its id.
    std::uint64_t generation() const { return generation_; }

private:
    std::unordered_map<std::string, Texture> textures_;
    std::uint64_t generation_ = 0;
};

}  // namespace vantoril::ui
