#pragma once
// One DejaVu atlas per test program, baked once (full coverage, texture data
// built). Fixtures create their contexts on it and copy its fonts; contexts
// only read it, so a test that adds fonts or needs a fresh atlas bakes its own.
#include <imgui.h>

#include "ui/fonts.h"

namespace vantoril::ui::testing {

struct SharedFonts {
    ImFontAtlas atlas;
    Fonts fonts;
    bool built = false;  // false without the DejaVu files

    SharedFonts() {
        built = fonts.build(atlas, FontCoverage::Full).ok();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    // A test that failed inside a frame leaves the atlas locked, and the
    // toolkit refuses to free a locked atlas.
    ~SharedFonts() { atlas.Locked = false; }
};

inline SharedFonts& shared_fonts() {
    static SharedFonts shared;
    return shared;
}

}  // namespace vantoril::ui::testing
