// Which rectangles of a frame differ from the last one, found from the draw
// data alone (no window), and the draw data narrowed to them.
#include "ui/frame_damage.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/shared_fonts.h"

namespace vantoril::ui {
namespace {

// Draws small ImGui frames with no window or backend and checks which parts of them count as
// changed. The fixture's draw() gives the finished draw data of two windows, and
// FrameDamage::update compares it with the frame it was handed before and answers with rectangles
// in pixels. DamageClip narrows the same draw data to given rectangles for as long as it lives, so
// the tests read the lists inside its scope and expect them back after it. The last test works out
// the narrowed commands from the vertices itself and compares the two.
class FrameDamageHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        // The context borrows the shared atlas and does not own it, so DestroyContext leaves the
        // atlas alone for the next test.
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        // No backend fills in the display size, so it is set by hand. It is also the whole-frame
        // rectangle {0, 0, 800, 600} that the tests expect.
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        // A failed assertion here skips the test body, but TearDown still runs and destroys the
        // context made above.
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = ui::testing::shared_fonts().fonts;
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // Two fixed windows: `left` shows lines of text, `right` a filled card.
    ImDrawData& draw(const std::string& line, ImU32 card = IM_COL32(40, 80, 120, 255), float right_x = 400) {
        // Only the third frame's draw data is handed back, so update() never sees the unsettled
        // ones.
        for (int i = 0; i < 3; ++i) {  // windows measure themselves first
            ImGui::NewFrame();
            const auto fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 600});
            ImGui::Begin("left", nullptr, fixed);
            // Only row 5 takes the caller's text. The other 19 stay the same, so a new `line`
            // changes one strip of the left window.
            for (int row = 0; row < 20; ++row) ImGui::TextUnformatted(row == 5 ? line.c_str() : "unchanged row");
            ImGui::End();
            ImGui::SetNextWindowPos({right_x, 0});
            ImGui::SetNextWindowSize({400, 600});
            ImGui::Begin("right", nullptr, fixed);
            // The card moves with its window: at right_x 400 it covers x 450 to 600, at 410 it
            // covers 460 to 610, in both cases y 300 to 400.
            ImGui::GetWindowDrawList()->AddRectFilled({right_x + 50, 300}, {right_x + 200, 400}, card, 4.0f);
            ImGui::End();
            ImGui::Render();
        }
        // The draw data belongs to the context and holds only until the next NewFrame, so each
        // result must be used before draw() is called again.
        return *ImGui::GetDrawData();
    }

    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
};

bool inside(const PixelRect& inner, const PixelRect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

TEST_F(FrameDamageHeadless, OnlyTheTilesWhoseTrianglesChangedAreFound) {
    const PixelRect left{0, 0, 400, 600}, right{400, 0, 800, 600};
    struct Case {
        const char* what;
        std::string line;
        ImU32 card;
        float right_x;
        std::vector<PixelRect> within;  // every changed rectangle lies in one of these
        std::vector<PixelRect> meets;   // and these are each met
    };
    // The same colour as draw()'s default, so a case with this card, "a row" and 400 repeats the
    // first frame exactly.
    const ImU32 blue = IM_COL32(40, 80, 120, 255);
    // `within` leaves some room around the change: the card at 450 to 600 by 300 to 400 may be
    // reported up to 10 pixels further left, 8 right, 12 up and 16 down. The moved window may be
    // reported from x 384, as its old edge at 400 has to be redrawn too.
    const Case cases[] = {
        {"the same frame", "a row", blue, 400, {}, {}},
        {"a row's text", "another row", blue, 400, {left}, {{0, 80, 400, 120}}},
        {"the card's colour", "a row", IM_COL32(200, 80, 20, 255), 400, {{440, 288, 608, 416}}, {{450, 300, 600, 400}}},
        {"the right window moved", "a row", blue, 410, {{384, 0, 800, 600}}, {right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case has no earlier frame to compare with, so its first update
        // must report everything.
        FrameDamage damage;
        const std::vector<PixelRect> first = damage.update(draw("a row"), 0);
        ASSERT_EQ(first, (std::vector<PixelRect>{{0, 0, 800, 600}})) << "the first frame is whole";
        const std::vector<PixelRect> changed = damage.update(draw(c.line, c.card, c.right_x), 0);
        // Both ways are checked: the unchanged frame has no `within` and must give no rectangle,
        // while each other case must give at least one.
        EXPECT_EQ(changed.empty(), c.within.empty());
        for (const PixelRect& r : changed) {
            EXPECT_FALSE(r.empty());
            bool in = false;
            for (const PixelRect& w : c.within) in = in || inside(r, w);
            EXPECT_TRUE(in) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
            for (const PixelRect& o : changed) {
                if (&o == &r) continue;
                // The rectangles are half-open, so two that share an edge still count as disjoint.
                EXPECT_TRUE(o.x1 <= r.x0 || r.x1 <= o.x0 || o.y1 <= r.y0 || r.y1 <= o.y0) << "disjoint";
            }
        }
        for (const PixelRect& m : c.meets) {
            bool met = false;
            for (const PixelRect& r : changed)
                met = met || !(m.x1 <= r.x0 || r.x1 <= m.x0 || m.y1 <= r.y0 || r.y1 <= m.y0);
            EXPECT_TRUE(met);
        }
    }
}

TEST_F(FrameDamageHeadless, ATextureChangeOrAForgottenScreenIsTheWholeFrame) {
    FrameDamage damage;
    const std::vector<PixelRect> whole{{0, 0, 800, 600}};
    EXPECT_EQ(damage.update(draw("a row"), 0), whole);
    // Same draw data and same number: this shows that the whole frames below come from the changed
    // number and from forget(), not from the drawing.
    EXPECT_TRUE(damage.update(draw("a row"), 0).empty());
    EXPECT_EQ(damage.update(draw("a row"), 7), whole) << "a texture's pixels replaced";
    damage.forget();
    // The number stays 7 here, so only forget() can bring the whole frame back.
    EXPECT_EQ(damage.update(draw("a row"), 7), whole) << "the screen lost";
    EXPECT_DOUBLE_EQ(damage.changed_share(), 1.0);
}

TEST_F(FrameDamageHeadless, NarrowedDrawDataKeepsOnlyWhatMeetsTheRectanglesAndIsGivenBack) {
    ImDrawData& data = draw("a row");
    // Reads the live command and index buffers anew at each call, so calls before and after the
    // clip can be compared byte for byte. Vertices are not part of the comparison.
    auto bytes = [&] {
        std::vector<unsigned char> out;
        for (int n = 0; n < data.CmdListsCount; ++n) {
            const ImDrawList& list = *data.CmdLists[n];
            const auto* c = reinterpret_cast<const unsigned char*>(list.CmdBuffer.Data);
            out.insert(out.end(), c, c + sizeof(ImDrawCmd) * list.CmdBuffer.Size);
            const auto* i = reinterpret_cast<const unsigned char*>(list.IdxBuffer.Data);
            out.insert(out.end(), i, i + sizeof(ImDrawIdx) * list.IdxBuffer.Size);
        }
        return out;
    };
    const std::vector<unsigned char> before = bytes();
    int whole_triangles = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) whole_triangles += data.CmdLists[n]->IdxBuffer.Size / 3;
    // A strip across the left window's rows and a box around the card, far enough apart that no
    // command's box can lie in both.
    const std::vector<PixelRect> rects{{0, 80, 400, 112}, {440, 288, 608, 416}};
    {
        // The clip holds until the closing brace, and the comparison after it needs the clip to be
        // gone.
        DamageClip clip(data, rects);
        int triangles = 0;
        for (int n = 0; n < data.CmdListsCount; ++n) {
            const ImDrawList& list = *data.CmdLists[n];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                const PixelRect box = command_scissor(data, cmd);
                EXPECT_TRUE(inside(box, rects[0]) || inside(box, rects[1]));
                // A command left with no triangles has to be dropped, not kept empty.
                EXPECT_GT(cmd.ElemCount, 0u);
                triangles += static_cast<int>(cmd.ElemCount / 3);
            }
        }
        EXPECT_GT(triangles, 0);
        EXPECT_LT(triangles, whole_triangles / 2) << "the rows outside the rectangles are left out";
    }
    EXPECT_EQ(bytes(), before);
}

// Each command becomes, rectangle by rectangle in their order, the triangles
// whose pixels (the vertices' bounds a pixel wider) meet the rectangle within
// its scissor, also at a fractional scale and offset.
TEST_F(FrameDamageHeadless, NarrowedCommandsHoldTheTrianglesMeetingEachRectangleInOrder) {
    // What a command comes down to for the comparison: its scissor, where its vertices start, its
    // texture and its indices in drawing order.
    struct Part {
        PixelRect box;
        unsigned vtx_offset;
        ImTextureID texture;
        std::vector<ImDrawIdx> indices;
        bool operator==(const Part& o) const {
            return box == o.box && vtx_offset == o.vtx_offset && texture == o.texture && indices == o.indices;
        }
    };
    // The third set has rectangles off any even grid that overlap, in x 10 to 17 and y 90 to 95,
    // so one triangle may be expected twice. It ends with a single pixel just above the card's top
    // edge. The last set has neighbours sharing the edge x 32 and a box across the seam between
    // the windows at x 400.
    const std::vector<std::vector<PixelRect>> rect_sets = {
        {{0, 0, 800, 600}},
        {{0, 80, 400, 112}, {440, 288, 608, 416}},
        {{3, 81, 17, 95}, {10, 90, 200, 101}, {0, 96, 64, 128}, {450, 299, 451, 300}},
        {{0, 0, 32, 16}, {32, 0, 64, 16}, {96, 80, 128, 96}, {380, 500, 420, 600}},
    };
    const ImVec2 scales[] = {{1.0f, 1.0f}, {1.5f, 1.25f}};
    const ImVec2 offsets[] = {{0.0f, 0.0f}, {0.3f, -0.6f}};
    for (std::size_t k = 0; k < 2; ++k) {
        ImDrawData& data = draw("a row of text that is wide");
        // Scale and offset are set after draw(), because Render fills these fields in itself.
        data.FramebufferScale = scales[k];
        data.DisplayPos = offsets[k];
        for (const std::vector<PixelRect>& rects : rect_sets) {
            SCOPED_TRACE(::testing::Message() << "scale " << k << ", " << rects.size() << " rectangles");
            std::vector<Part> expected;
            const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
            for (int n = 0; n < data.CmdListsCount; ++n) {
                const ImDrawList& list = *data.CmdLists[n];
                for (const ImDrawCmd& cmd : list.CmdBuffer) {
                    // The loop below reads each command's indices as triangles, which a callback
                    // command does not have.
                    ASSERT_EQ(cmd.UserCallback, nullptr);
                    const PixelRect scissor = command_scissor(data, cmd);
                    for (const PixelRect& rect : rects) {
                        const PixelRect box{std::max(scissor.x0, rect.x0), std::max(scissor.y0, rect.y0),
                                            std::min(scissor.x1, rect.x1), std::min(scissor.y1, rect.y1)};
                        // A rectangle beside the scissor gives crossed edges: with a scissor
                        // ending at x 400 and a rectangle starting at 440, x0 is 440 and x1 is
                        // 400, so no part is made.
                        if (box.empty()) continue;
                        Part part{box, cmd.VtxOffset, cmd.TextureId, {}};
                        for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                            const ImDrawIdx* at = list.IdxBuffer.Data + cmd.IdxOffset + i;
                            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
                            for (int v = 0; v < 3; ++v) {
                                // Indices count from the command's own VtxOffset, not from the
                                // start of the vertex buffer.
                                const ImVec2 p = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + at[v])].pos;
                                x0 = std::min(x0, (p.x - off.x) * scale.x);
                                x1 = std::max(x1, (p.x - off.x) * scale.x);
                                y0 = std::min(y0, (p.y - off.y) * scale.y);
                                y1 = std::max(y1, (p.y - off.y) * scale.y);
                            }
                            const auto down = [](float v) { return static_cast<int>(std::floor(v)); };
                            const auto up = [](float v) { return static_cast<int>(std::ceil(v)); };
                            // With scale 1.5 and offset 0.3, a triangle from x 10 to 20 lies at
                            // 14.55 to 29.55 in pixels. Rounded outwards that is 14 to 30, and a
                            // pixel wider 13 to 31.
                            const PixelRect touched{down(x0) - 1, down(y0) - 1, up(x1) + 1, up(y1) + 1};
                            const PixelRect met{std::max(touched.x0, box.x0), std::max(touched.y0, box.y0),
                                                std::min(touched.x1, box.x1), std::min(touched.y1, box.y1)};
                            // A triangle that meets the box goes in whole, with its three indices
                            // unchanged; the scissor does the cutting.
                            if (!met.empty()) part.indices.insert(part.indices.end(), at, at + 3);
                        }
                        if (!part.indices.empty()) expected.push_back(std::move(part));
                    }
                }
            }
            // Without this, two empty lists would compare equal and prove nothing.
            ASSERT_FALSE(expected.empty());
            std::vector<Part> got;
            {
                DamageClip clip(data, rects);
                for (int n = 0; n < data.CmdListsCount; ++n) {
                    const ImDrawList& list = *data.CmdLists[n];
                    for (const ImDrawCmd& cmd : list.CmdBuffer) {
                        const ImDrawIdx* at = list.IdxBuffer.Data + cmd.IdxOffset;
                        // The indices are copied out, since the narrowed lists are gone once the
                        // clip ends.
                        got.push_back({command_scissor(data, cmd), cmd.VtxOffset, cmd.TextureId,
                                       std::vector<ImDrawIdx>(at, at + cmd.ElemCount)});
                    }
                }
            }
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

}  // namespace
}  // namespace vantoril::ui
