#pragma once
// Glyphs outside the font atlas, rendered on first use: fontconfig finds a
// font that has the code point, FreeType renders it (colour bitmaps too) into
// a texture of the cache's own, and the painter draws it as an image.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/geometry.h"

namespace vantoril::ui {

struct GlyphStyle {
    bool bold = false;
    bool italic = false;
    friend bool operator==(const GlyphStyle&, const GlyphStyle&) = default;
};

struct CachedGlyph {
    // False when no installed font has the code point: draw `missing_glyph_box`.
    bool found = false;
    // The pixels carry their own colours (emoji): drawn untinted.
    bool colour = false;
    // Texels in the cache's texture; empty for a glyph without ink (a space).
    int x = 0, y = 0, width = 0, height = 0;
    // The ink's offset from the pen on the baseline: right and up, in pixels.
    float left = 0.0f, top = 0.0f;
    float advance = 0.0f;
};

class GlyphCache {
public:
    static constexpr int kTextureSide = 1024;

    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The glyph at `pixel_size` (the em, in pixels); rendered on the first
    // lookup, found in the cache after. Colour bitmaps are scaled to a height
    // of 1.3 em.
    CachedGlyph glyph(char32_t code_point, float pixel_size, GlyphStyle style = {});

    // Glyphs rendered so far: a lookup that finds its glyph renders nothing.
    std::size_t rendered() const { return rendered_; }
    // The file of the font that drew a code point, empty when none did or it
    // was not looked up yet.
    std::string font_file(char32_t code_point, GlyphStyle style = {}) const;

    // RGBA texels, rows top first: white with coverage in alpha for outlines.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Counts the changes of the texels: a glyph added or the texture cleared.
    std::uint64_t generation() const { return generation_; }
    // Counts the times the texture was full and cleared: glyphs looked up
    // before lost their texels, so what drew them must be drawn again.
    std::uint64_t clears() const { return clears_; }

    // The toolkit texture; 0 until `create_texture`, and without texels until
    // the first upload with a glyph. The GL calls need the window's context.
    std::uintptr_t texture() const { return texture_; }
    void create_texture();
    // Sends the texels written since the last upload.
    void upload_texture();

private:
    struct Face;
    struct FontChoice {
        Face* face = nullptr;  // none: no font has the code point
    };
    struct Key {
        char32_t code_point;
        std::uint32_t size_tenths;
        std::uint8_t style;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return (static_cast<std::size_t>(k.code_point) << 20) ^ (static_cast<std::size_t>(k.size_tenths) << 2) ^
                   k.style;
        }
    };

    Face* choose_font(char32_t code_point, GlyphStyle style);
    Face* open_face(const std::string& file, int index);
    CachedGlyph render(Face& face, char32_t code_point, float pixel_size, GlyphStyle style);
    // Room for a w x h bitmap; clears the texture when it is full.
    std::optional<std::pair<int, int>> place(int width, int height);
    void clear_texture();

    void* library_ = nullptr;  // FT_Library
    void* config_ = nullptr;   // FcConfig
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    std::unordered_map<Key, FontChoice, KeyHash> choices_;  // size_tenths 0: per code point and style
    std::unordered_map<Key, CachedGlyph, KeyHash> glyphs_;
    std::vector<std::uint8_t> pixels_;
    int shelf_x_ = 0, shelf_y_ = 0, shelf_height_ = 0;
    int dirty_top_ = 0, dirty_bottom_ = 0;  // rows not uploaded yet
    std::size_t rendered_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t clears_ = 0;
    std::uintptr_t texture_ = 0;
    bool texture_stored_ = false;  // the texture has its texels
};

// The outlined box drawn for a code point that no font has, inside its cell.
Rect missing_glyph_box(Rect cell);

// The precomposed character of a letter and a combining mark, where Unicode
// has one (Latin, Greek and Cyrillic letters).
std::optional<char32_t> compose_canonical(char32_t base, char32_t mark);

}  // namespace vantoril::ui
