#pragma once
// What a headless frame drew, read back as text: each glyph's box found by
// the atlas cell its quad samples, with the clip rectangle it was drawn
// under, so that a test sees whether a label shows whole.
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantoril::ui::testing {

// One glyph the frame drew: its box and the clip rectangle of its command.
struct DrawnGlyph {
    ImWchar code = 0;
    ImRect box;
    ImRect clip;
};

// Every glyph of every window drawn this frame, in drawing order, one run a
// draw command: a glyph quad's first triangle runs from its atlas cell's
// top-left to its bottom-right. A glyph the toolkit cut at a clip rectangle
// (a small button's label, say) samples part of its cell's height and is read
// too, by its cell's columns.
inline std::vector<std::vector<DrawnGlyph>> drawn_glyphs() {
    struct Cell {
        float v0, v1;
        ImWchar code;
    };
    std::map<std::pair<float, float>, std::vector<Cell>> columns;  // by U0, U1
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) columns[{g.U0, g.U1}].push_back({g.V0, g.V1, static_cast<ImWchar>(g.Codepoint)});
    std::vector<std::vector<DrawnGlyph>> runs;
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || w->Hidden) continue;
        const ImDrawList& list = *w->DrawList;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            std::vector<DrawnGlyph> run;
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                const ImDrawVert& a = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i]];
                const ImDrawVert& c = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i + 2]];
                const auto column = columns.find({a.uv.x, c.uv.x});
                if (column == columns.end() || !(a.uv.y < c.uv.y)) continue;
                for (const Cell& cell : column->second)
                    if (cell.v0 <= a.uv.y && c.uv.y <= cell.v1) {
                        run.push_back({cell.code, ImRect(a.pos, c.pos),
                                       ImRect(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w)});
                        break;
                    }
            }
            if (!run.empty()) runs.push_back(std::move(run));
        }
    }
    return runs;
}

// Where a text was drawn: its glyphs' bounds, the clip rectangle of its
// first glyph, and whether each glyph lies whole inside its clip rectangle
// and that inside `screen`.
struct DrawnText {
    ImRect bounds;
    ImRect clip;
    bool shown = false;
};

// The first drawing of `text` (ASCII; its spaces draw nothing), or none.
inline std::optional<DrawnText> find_drawn(const std::vector<std::vector<DrawnGlyph>>& runs, std::string_view text,
                                           ImRect screen) {
    std::u32string want;
    for (const char c : text)
        if (c != ' ') want.push_back(static_cast<unsigned char>(c));
    for (const auto& run : runs) {
        for (std::size_t start = 0; start + want.size() <= run.size(); ++start) {
            bool same = true;
            for (std::size_t k = 0; k < want.size() && same; ++k) same = run[start + k].code == want[k];
            if (!same) continue;
            DrawnText out;
            out.bounds = run[start].box;
            out.clip = run[start].clip;
            out.shown = true;
            for (std::size_t k = 0; k < want.size(); ++k) {
                const DrawnGlyph& g = run[start + k];
                out.bounds.Add(g.box);
                ImRect inside = g.clip;
                inside.ClipWith(screen);
                out.shown = out.shown && inside.Min.x <= g.box.Min.x + 0.5f && inside.Min.y <= g.box.Min.y + 0.5f &&
                            inside.Max.x >= g.box.Max.x - 0.5f && inside.Max.y >= g.box.Max.y - 0.5f;
            }
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace vantoril::ui::testing
