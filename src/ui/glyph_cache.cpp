/*
 * Turns a code point, size and style into texels of one 1024 x 1024 RGBA sheet. `glyph` answers
 * from `glyphs_`, or goes through `choose_font` (fontconfig's ranking, remembered in `choices_`)
 * to `render`, which has FreeType draw the glyph, converts the bitmap, asks `place` for room and
 * copies the rows into `pixels_`. That needs no GL; `upload_texture` later sends the dirty rows,
 * once `create_texture` has made the name. A full sheet is emptied whole, so positions handed out
 * earlier hold only while `clears()` stays the same.
 */
#include "ui/glyph_cache.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/textures.h"

namespace vantoril::ui {

struct GlyphCache::Face {
    FT_Face face = nullptr;
    std::string file;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

namespace {

FT_Library freetype(void* library) { return static_cast<FT_Library>(library); }

// Pictographs: a colour font is preferred for them.
bool pictograph(char32_t code_point) { return code_point >= 0x1F000 && code_point <= 0x1FAFF; }

// Bold is 1 and italic 2, so bold italic gives 3 and the four styles have distinct keys.
std::uint8_t style_bits(GlyphStyle style) {
    return static_cast<std::uint8_t>((style.bold ? 1 : 0) | (style.italic ? 2 : 0));
}

struct GlyphBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// FreeType's bitmap as straight-alpha RGBA; colour bitmaps (premultiplied
// BGRA) averaged down by `scale`.
GlyphBitmap convert_bitmap(const FT_Bitmap& bitmap, float scale) {
    GlyphBitmap out;
    const int source_width = static_cast<int>(bitmap.width), source_height = static_cast<int>(bitmap.rows);
    if (source_width == 0 || source_height == 0) return out;
    // `pitch` is the byte step from one row to the next. It can include padding or be negative, so
    // rows are found through it and not through the width.
    const auto row = [&](int y) { return bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch; };
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
        out.width = source_width;
        out.height = source_height;
        out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 255);
        for (int y = 0; y < source_height; ++y) {
            for (int x = 0; x < source_width; ++x) {
                std::uint8_t coverage = 0;
                // Mono bitmaps pack eight pixels to a byte, highest bit first: x = 10 is bit 0x20
                // of byte 1.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) coverage = (row(y)[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
                else coverage = row(y)[x];
                out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + 3] = coverage;
            }
        }
        return out;
    }
    out.width = std::max(1, static_cast<int>(std::lround(source_width * scale)));
    out.height = std::max(1, static_cast<int>(std::lround(source_height * scale)));
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    for (int y = 0; y < out.height; ++y) {
        // The source rows y0 to y1 - 1 are averaged into this one: 128 rows shrunk to 21 give row
        // 0 the rows 0 to 5 and row 1 the rows 6 to 11. The max keeps at least one source row when
        // the bitmap is enlarged.
        const int y0 = y * source_height / out.height;
        const int y1 = std::max(y0 + 1, (y + 1) * source_height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x * source_width / out.width;
            const int x1 = std::max(x0 + 1, (x + 1) * source_width / out.width);
            // Averaged premultiplied, then made straight.
            unsigned b = 0, g = 0, r = 0, a = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = row(sy) + sx * 4;
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    a += p[3];
                    ++n;
                }
            }
            std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4];
            // Without coverage the texel stays transparent black, and the divisions by `a` are not
            // reached.
            if (a == 0) continue;
            // Red and blue trade places, from BGRA to RGBA. Dividing by the alpha sum undoes the
            // premultiplying: a pixel with red 100 and alpha 100 beside an empty one gives 100 *
            // 255 / 100 = 255 red at alpha 50, so edges do not darken.
            q[0] = static_cast<std::uint8_t>(std::min(255u, r * 255 / a));
            q[1] = static_cast<std::uint8_t>(std::min(255u, g * 255 / a));
            q[2] = static_cast<std::uint8_t>(std::min(255u, b * 255 / a));
            q[3] = static_cast<std::uint8_t>(a / n);
        }
    }
    return out;
}

}  // namespace

GlyphCache::GlyphCache() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) library_ = library;
}

GlyphCache::~GlyphCache() {
    if (texture_) {
        GLuint id = static_cast<GLuint>(texture_);
        glDeleteTextures(1, &id);
    }
    // The faces go before the library: FT_Done_FreeType discards the faces still open, and ~Face
    // would then close them a second time.
    faces_.clear();
    if (library_) FT_Done_FreeType(freetype(library_));
    if (config_) FcConfigDestroy(static_cast<FcConfig*>(config_));
}

// A failed open keeps its entry with a null face, so the file is not tried again. The pointer
// returned stays good until the cache is destroyed, as entries are not removed earlier.
GlyphCache::Face* GlyphCache::open_face(const std::string& file, int index) {
    auto& slot = faces_[{file, index}];
    if (!slot) {
        slot = std::make_unique<Face>();
        slot->file = file;
        if (FT_New_Face(freetype(library_), file.c_str(), index, &slot->face) != 0) slot->face = nullptr;
    }
    return slot->face ? slot.get() : nullptr;
}

GlyphCache::Face* GlyphCache::choose_font(char32_t code_point, GlyphStyle style) {
    const Key key{code_point, 0, style_bits(style)};
    if (auto it = choices_.find(key); it != choices_.end()) return it->second.face;
    // The entry is made before anything can fail, so a code point without a font is remembered and
    // fontconfig is not asked again. The reference stays valid, since nothing below adds to
    // `choices_`.
    FontChoice& choice = choices_[key];
    if (!library_) return nullptr;
    if (!config_) config_ = FcInitLoadConfigAndFonts();
    auto* config = static_cast<FcConfig*>(config_);
    if (!config) return nullptr;

    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code_point);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern keeps its own reference to the set.
    FcCharSetDestroy(wanted);
    FcPatternAddInteger(pattern, FC_WEIGHT, style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must come before the sort: they apply the configured aliases, such as
    // what `monospace` stands for, and fill in the properties left unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Untrimmed (FcFalse): trimming drops fonts that add no code points to those ahead of them,
    // which could lose a colour font ranked behind a plain one.
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted) return nullptr;

    // The best match that has the code point; for a pictograph, the best
    // colour one that has it, if any.
    FcPattern* first = nullptr;
    FcPattern* coloured = nullptr;
    for (int i = 0; i < sorted->nfont && !coloured; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, code_point))
            continue;
        if (!first) first = font;
        // Other characters stop at their first match; a pictograph searches on for a colour font,
        // with `first` to fall back on.
        if (!pictograph(code_point)) break;
        FcBool colour = FcFalse;
        if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) coloured = font;
    }
    FcPattern* chosen = coloured ? coloured : first;
    if (chosen) {
        FcChar8* file = nullptr;
        int index = 0;
        // `file` points into the pattern, so the face is opened before the font set is destroyed.
        if (FcPatternGetString(chosen, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(chosen, FC_INDEX, 0, &index);
            choice.face = open_face(reinterpret_cast<const char*>(file), index);
        }
    }
    FcFontSetDestroy(sorted);
    return choice.face;
}

std::string GlyphCache::font_file(char32_t code_point, GlyphStyle style) const {
    auto it = choices_.find(Key{code_point, 0, style_bits(style)});
    return it != choices_.end() && it->second.face ? it->second.face->file : std::string();
}

CachedGlyph GlyphCache::glyph(char32_t code_point, float pixel_size, GlyphStyle style) {
    // Sizes are rounded to a tenth of a pixel: 13.0 and 13.04 both give 130 and share one glyph,
    // drawn at the size asked for first.
    const Key key{code_point, static_cast<std::uint32_t>(std::lround(pixel_size * 10)), style_bits(style)};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    CachedGlyph glyph;
    if (Face* face = choose_font(code_point, style)) glyph = render(*face, code_point, pixel_size, style);
    // Stored after `render`, not before: `place` may empty `glyphs_` on the way, and this entry
    // has to outlast that. A glyph without a font is stored too, with `found` false.
    glyphs_[key] = glyph;
    return glyph;
}

CachedGlyph GlyphCache::render(Face& face, char32_t code_point, float pixel_size, GlyphStyle style) {
    FT_Face f = face.face;
    CachedGlyph glyph;
    glyph.found = true;
    const FT_UInt index = FT_Get_Char_Index(f, code_point);
    float scale = 1.0f;
    const bool fixed_sizes = !FT_IS_SCALABLE(f) && f->num_fixed_sizes > 0;
    if (fixed_sizes) {
        // A bitmap font (colour emoji): its largest strike, scaled down after.
        int best = 0;
        for (int i = 1; i < f->num_fixed_sizes; ++i)
            if (f->available_sizes[i].height > f->available_sizes[best].height) best = i;
        if (FT_Select_Size(f, best) != 0 || FT_Load_Glyph(f, index, FT_LOAD_COLOR) != 0) return glyph;
        if (f->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return glyph;
        // At 16 pixels the target is ceil(20.8) = 21 rows, so a bitmap of 128 rows gets the scale
        // 21 / 128, about 0.164.
        if (f->glyph->bitmap.rows > 0) scale = std::ceil(pixel_size * 1.3f) / static_cast<float>(f->glyph->bitmap.rows);
    } else {
        // At 72 dpi a point is a pixel, and FreeType counts in 64ths: 13.5 pixels are passed as
        // 864.
        if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64)), 72, 72) != 0) return glyph;
        if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return glyph;
        // Faces without the asked-for weight or slant get them made.
        if (style.bold && !(f->style_flags & FT_STYLE_FLAG_BOLD)) FT_GlyphSlot_Embolden(f->glyph);
        if (style.italic && !(f->style_flags & FT_STYLE_FLAG_ITALIC)) FT_GlyphSlot_Oblique(f->glyph);
        if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    }
    const FT_GlyphSlot slot = f->glyph;
    glyph.colour = slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    glyph.left = static_cast<float>(slot->bitmap_left) * scale;
    glyph.top = static_cast<float>(slot->bitmap_top) * scale;
    // The advance comes in 64ths of a pixel. Like the offsets it is measured at the strike's size,
    // so it shrinks with the bitmap.
    glyph.advance = static_cast<float>(slot->advance.x) / 64.0f * scale;
    const GlyphBitmap bitmap = convert_bitmap(slot->bitmap, scale);
    ++rendered_;
    if (bitmap.width == 0) return glyph;
    // May clear the sheet, so it runs before the rows are copied in. A bitmap too big for the
    // sheet gets no room, and its glyph keeps only its metrics.
    const auto at = place(bitmap.width, bitmap.height);
    if (!at) return glyph;
    glyph.x = at->first;
    glyph.y = at->second;
    glyph.width = bitmap.width;
    glyph.height = bitmap.height;
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(&pixels_[(static_cast<std::size_t>(glyph.y + y) * kTextureSide + glyph.x) * 4],
                    &bitmap.rgba[static_cast<std::size_t>(y) * bitmap.width * 4],
                    static_cast<std::size_t>(bitmap.width) * 4);
    }
    // While nothing is dirty the top is 0, and a plain min would pull in the rows above the glyph.
    // A glyph at y 1 of height 12 gives the range 1 to 13; another at y 14 of height 10 stretches
    // it to 24.
    dirty_top_ = dirty_bottom_ > dirty_top_ ? std::min(dirty_top_, glyph.y) : glyph.y;
    dirty_bottom_ = std::max(dirty_bottom_, glyph.y + glyph.height);
    ++generation_;
    return glyph;
}

// Returns the bitmap's top left texel. Widths 10 and 8 on a new shelf land at x 1 and 12; if the
// taller of the two has 14 rows, the next shelf's glyphs start at y 16.
std::optional<std::pair<int, int>> GlyphCache::place(int width, int height) {
    // Shelves of glyphs, a texel apart so that filtering keeps them apart.
    if (width + 1 > kTextureSide || height + 1 > kTextureSide) return std::nullopt;
    if (pixels_.empty()) pixels_.assign(static_cast<std::size_t>(kTextureSide) * kTextureSide * 4, 0);
    if (shelf_x_ + width + 1 > kTextureSide) {
        shelf_y_ += shelf_height_;
        shelf_x_ = 0;
        shelf_height_ = 0;
    }
    // Tested after the change of shelf, which may have moved past the bottom. Once cleared, the
    // sheet has room, as the size was checked on entry.
    if (shelf_y_ + height + 1 > kTextureSide) {
        clear_texture();
        ++clears_;
    }
    const std::pair<int, int> at{shelf_x_ + 1, shelf_y_ + 1};
    shelf_x_ += width + 1;
    shelf_height_ = std::max(shelf_height_, height + 1);
    return at;
}

void GlyphCache::clear_texture() {
    // The glyphs placed so far lose their texels; those looked up again are
    // rendered again.
    glyphs_.clear();
    std::fill(pixels_.begin(), pixels_.end(), 0);
    shelf_x_ = shelf_y_ = shelf_height_ = 0;
    // The whole sheet is dirty, so the blanked texels reach the texture too.
    dirty_top_ = 0;
    dirty_bottom_ = kTextureSide;
    ++generation_;
}

void GlyphCache::create_texture() {
    if (texture_) return;
    // Only the name: the texels go up with the first glyph, which no frame
    // before it draws.
    GLuint id = 0;
    glGenTextures(1, &id);
    texture_ = id;
}

void GlyphCache::upload_texture() {
    if (!texture_ || dirty_bottom_ <= dirty_top_) return;
    // The first upload gives the texture its storage, which glTexSubImage2D needs and cannot
    // create.
    if (!texture_stored_) {
        upload_rgba_texture(static_cast<unsigned>(texture_), kTextureSide, kTextureSide, pixels_.data());
        texture_stored_ = true;
        dirty_top_ = dirty_bottom_ = 0;
        return;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows go up at full width, so they lie contiguous in `pixels_` and no row length has to be
    // set.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirty_top_, kTextureSide, dirty_bottom_ - dirty_top_, GL_RGBA,
                    GL_UNSIGNED_BYTE, &pixels_[static_cast<std::size_t>(dirty_top_) * kTextureSide * 4]);
    dirty_top_ = dirty_bottom_ = 0;
}

// A cell from (0, 0) to (8, 16) gives a box from (1, 2) to (7, 14).
Rect missing_glyph_box(Rect cell) {
    return {cell.left + 1.0f, cell.top + 2.0f, cell.right - 1.0f, cell.bottom - 2.0f};
}

}  // namespace vantoril::ui
