#include "ui/fonts.h"

#include <imgui.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantoril::ui {
namespace {

constexpr const char* kProportionalFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kProportionalBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kMonospaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Symbols the DejaVu faces lack, merged in from Symbola when it is installed.
constexpr const char* kSymbolFile = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
struct MonospaceFace {
    FontFamily family;
    const char* file;
};
constexpr MonospaceFace kMonospaceFaces[] = {
    {FontFamily::MonospaceBold, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
    {FontFamily::MonospaceOblique, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf"},
    {FontFamily::MonospaceBoldOblique, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf"},
};

// Latin, punctuation (em dash, bullet, ellipsis), arrows (incl. the
// clockwise arrow), math (multiplication sign), shapes, symbols, dingbats and
// the supplemental arrows (the open-circle clockwise arrow).
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x23FF, 0x2500, 0x27FF, 0,
};
// At start: Latin, the currency signs, and the punctuation, arrows, signs and
// shapes the program's own texts use.
#define VANTORIL_START_GLYPHS \
    0x0020, 0x024F, 0x20A0, 0x20CF, 0x2013, 0x2014, 0x2019, 0x2019, 0x201C, 0x201D, 0x2022, 0x2022, 0x2026, 0x2026, \
    0x2190, 0x2190, 0x2192, 0x2192, 0x2194, 0x2194, 0x21A9, 0x21A9, 0x21BB, 0x21BB, 0x2212, 0x2212, 0x2260, 0x2260, \
    0x2264, 0x2265, 0x2298, 0x2298, 0x22EF, 0x22EF, 0x23BA, 0x23BD, 0x23F3, 0x23F3, 0x2592, 0x2592, 0x25A0, 0x25A0, \
    0x25A2, 0x25A3, 0x25B2, 0x25B2, 0x25B6, 0x25B6, 0x25B8, 0x25B8, 0x25BE, 0x25BE, 0x25C6, 0x25C6, 0x25CB, 0x25CB, \
    0x25CF, 0x25CF, 0x25D4, 0x25D4, 0x2606, 0x2606, 0x26A0, 0x26A0, 0x2713, 0x2714, 0x2716, 0x2716, 0x27F3, 0x27F3
constexpr ImWchar kStartGlyphRanges[] = {VANTORIL_START_GLYPHS, 0};
// The monospace faces draw terminals, whose programs draw boxes and blocks.
constexpr ImWchar kStartMonospaceGlyphRanges[] = {VANTORIL_START_GLYPHS, 0x2500, 0x259F, 0};
#undef VANTORIL_START_GLYPHS
// The hourglass with flowing sand.
constexpr ImWchar kSymbolRanges[] = {0x23F3, 0x23F3, 0};

// A font file's bytes, read once and kept for the process: every baked size
// and every atlas reads the same copy, which no atlas owns. Empty when the
// file cannot be read.
const std::vector<char>& font_data(const char* file) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<char>> files;
    std::lock_guard lock(mutex);
    auto [at, added] = files.try_emplace(file);
    if (added) {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        if (size > 0) {
            at->second.resize(static_cast<std::size_t>(size));
            in.seekg(0);
            if (!in.read(at->second.data(), size)) at->second.clear();
        }
    }
    return at->second;
}

}  // namespace

Result<void> Fonts::build(ImFontAtlas& atlas, FontCoverage coverage) {
    baked_.clear();
    coverage_ = coverage;
    const bool files_present = !font_data(kProportionalFile).empty() && !font_data(kMonospaceFile).empty();
    if (!files_present) {
        ImFont* fallback = atlas.AddFontDefault();
        for (float size : kProportionalSizes) baked_.push_back({FontFamily::Proportional, size, fallback});
        for (float size : kProportionalBoldSizes) baked_.push_back({FontFamily::ProportionalBold, size, fallback});
        for (float size : kMonospaceSizes) {
            baked_.push_back({FontFamily::Monospace, size, fallback});
            for (const MonospaceFace& face : kMonospaceFaces) baked_.push_back({face.family, size, fallback});
        }
        return fail("The DejaVu fonts are not installed; the toolkit's own font is used");
    }
    const std::vector<char>& symbols = font_data(kSymbolFile);
    const bool start = coverage == FontCoverage::Start;
    // The first frame waits for the start atlas to be sent whole: its texture
    // is only as tall as its glyphs.
    if (start) atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    auto add = [&](FontFamily family, const char* file, float size) -> ImFont* {
        const std::vector<char>& data = font_data(file);
        if (data.empty()) return nullptr;
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        config.PixelSnapH = false;
        config.FontDataOwnedByAtlas = false;
        const ImWchar* ranges = !start ? kGlyphRanges
                                : family == FontFamily::Proportional || family == FontFamily::ProportionalBold
                                    ? kStartGlyphRanges
                                                                     : kStartMonospaceGlyphRanges;
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()), size,
                                                  &config, ranges);
        if (!symbols.empty()) {
            ImFontConfig merge = config;
            merge.MergeMode = true;
            atlas.AddFontFromMemoryTTF(const_cast<char*>(symbols.data()), static_cast<int>(symbols.size()), size,
                                       &merge, kSymbolRanges);
        }
        font->EllipsisChar = 0x2026;
        baked_.push_back({family, size, font});
        return font;
    };
    // The body size first: the toolkit's default font is the first one added.
    add(FontFamily::Proportional, kProportionalFile, 14.5f);
    for (float size : kProportionalSizes)
        if (size != 14.5f) add(FontFamily::Proportional, kProportionalFile, size);
    // Without the bold file the regular face of the nearest size stands in.
    for (float size : kProportionalBoldSizes)
        if (!add(FontFamily::ProportionalBold, kProportionalBoldFile, size))
            baked_.push_back({FontFamily::ProportionalBold, size, font(FontFamily::Proportional, size)});
    for (float size : kMonospaceSizes) {
        ImFont* regular = add(FontFamily::Monospace, kMonospaceFile, size);
        for (const MonospaceFace& face : kMonospaceFaces) {
            if (!add(face.family, face.file, size)) baked_.push_back({face.family, size, regular});
        }
    }
    return {};
}

ImFont* Fonts::font(FontFamily family, float size) const {
    ImFont* best = nullptr;
    float best_distance = 0.0f;
    for (const auto& b : baked_) {
        if (b.family != family) continue;
        float distance = std::fabs(b.size - size);
        if (!best || distance < best_distance) {
            best = b.font;
            best_distance = distance;
        }
    }
    if (!best && !baked_.empty()) best = baked_.front().font;
    return best;
}

ImFont* Fonts::adopt_baked(Fonts&& other, const ImFont* font) {
    ImFont* counterpart = nullptr;
    for (std::size_t i = 0; i < baked_.size() && i < other.baked_.size(); ++i)
        if (font && baked_[i].font == font) counterpart = other.baked_[i].font;
    baked_ = std::move(other.baked_);
    coverage_ = other.coverage_;
    other.baked_.clear();
    return counterpart;
}

void Fonts::set_text_style(TextStyle style, FontSpec spec) { styles_[static_cast<int>(style)] = spec; }

}  // namespace vantoril::ui
