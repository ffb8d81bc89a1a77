#pragma once
// Proportional and monospace fonts baked at the sizes the window draws.
#include <array>
#include <string>
#include <vector>

#include "base/result.h"

struct ImFont;
struct ImFontAtlas;

namespace vantoril::ui {

// The monospace family's bold and oblique faces are baked at its sizes too.
// The proportional family's bold face is baked at its own sizes.
enum class FontFamily { Proportional, Monospace, MonospaceBold, MonospaceOblique, MonospaceBoldOblique, ProportionalBold };

// The five text styles the theme installs.
enum class TextStyle { Body, Button, Small, Monospace, Heading };

// The characters baked: every range the window draws, or the ones its start
// needs (Latin, currency signs, the symbols of the program's own texts, and
// box drawing in the monospace faces), which bake several times faster.
enum class FontCoverage { Full, Start };

struct FontSpec {
    FontFamily family = FontFamily::Proportional;
    float size = 14.5f;
};

class Fonts {
public:
    // Every size a painter or text style asks for.
    static constexpr std::array<float, 10> kProportionalSizes = {10.5f, 11.0f, 11.5f, 12.0f, 12.5f,
                                                                 13.0f, 13.5f, 14.0f, 14.5f, 24.0f};
    static constexpr std::array<float, 1> kMonospaceSizes = {13.0f};
    static constexpr std::array<float, 1> kProportionalBoldSizes = {15.0f};

    // Bakes both families from the system's DejaVu fonts into the atlas (which
    // must not be built yet). Without the font files the toolkit's own font
    // stands in for every size and the failure is returned; a monospace face
    // whose file is missing is the regular face.
    Result<void> build(ImFontAtlas& atlas, FontCoverage coverage = FontCoverage::Full);
    FontCoverage coverage() const { return coverage_; }

    // Takes the fonts `other` baked into another atlas, which replaces this
    // one's; the text styles stay. Returns the new counterpart of `font`, one
    // of the fonts before (null when it was none of them).
    ImFont* adopt_baked(Fonts&& other, const ImFont* font = nullptr);

    // The baked font closest to the size; draw it at `size` itself.
    ImFont* font(FontFamily family, float size) const;
    ImFont* font(FontSpec spec) const { return font(spec.family, spec.size); }

    void set_text_style(TextStyle style, FontSpec spec);
    FontSpec text_style(TextStyle style) const { return styles_[static_cast<int>(style)]; }

private:
    struct Baked {
        FontFamily family;
        float size;
        ImFont* font;
    };
    std::vector<Baked> baked_;
    FontCoverage coverage_ = FontCoverage::Full;
    std::array<FontSpec, 5> styles_ = {FontSpec{FontFamily::Proportional, 14.5f},
                                       FontSpec{FontFamily::Proportional, 14.5f},
                                       FontSpec{FontFamily::Proportional, 12.0f},
                                       FontSpec{FontFamily::Monospace, 13.0f},
                                       FontSpec{FontFamily::Proportional, 24.0f}};
};

}  // namespace vantoril::ui
