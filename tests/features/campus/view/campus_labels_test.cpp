// What a person reads on the campus, read back from what a frame drew: every
// glyph of the frame's draw lists decoded from the font atlas, glyphs of one
// line joined into labels. The canvas at the program's default and least
// window sizes and zoomed out: labels stay inside their rooms and clear of one
// another, names are whole where they fit, and a big room is a wide grid with
// its "Add agent" after its last desk.
#include "features/campus/view/campus_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/utf8.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::campus::view {
namespace {

// The central area of the program's window, beside the 232-point sidebar,
// under the 41-point title bar and over the 78-point notification strip: at
// the default 1380 × 850 and at the least 960 × 600.
constexpr ui::Rect kDefaultCanvas{232, 41, 1380, 772};
constexpr ui::Rect kLeastCanvas{232, 41, 960, 522};

struct Label {
    std::string text;
    ui::Rect rect;
};

std::string utf8(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The frame's text as drawn: each glyph quad found by its exact place in the
// font atlas; glyphs of one line and one size, one after another, make a label.
std::vector<Label> drawn_labels() {
    struct Glyph {
        const ImFont* font;
        const ImFontGlyph* glyph;
    };
    std::map<std::tuple<float, float, float, float>, Glyph> by_uv;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_uv.emplace(std::tuple{g.U0, g.V0, g.U1, g.V1}, Glyph{font, &g});
    std::vector<Label> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        bool open = false;
        float line_top = 0, scale = 0, pen_end = 0;
        for (int i = 0; i + 3 < v.Size;) {
            const auto it = by_uv.find({v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
            const bool quad = it != by_uv.end() && v[i + 1].uv.x == v[i + 2].uv.x && v[i + 3].uv.x == v[i].uv.x &&
                              v[i].pos.y == v[i + 1].pos.y && v[i].pos.x == v[i + 3].pos.x;
            if (!quad) {
                open = false;
                ++i;
                continue;
            }
            const ImFontGlyph& g = *it->second.glyph;
            const float s = (v[i + 2].pos.y - v[i].pos.y) / std::max(g.Y1 - g.Y0, 1e-3f);
            const float top = v[i].pos.y - g.Y0 * s;
            const float pen = v[i].pos.x - g.X0 * s;
            const ui::Rect box{v[i].pos.x, v[i].pos.y, v[i + 2].pos.x, v[i + 2].pos.y};
            const bool same_line = open && std::fabs(top - line_top) < 0.51f && std::fabs(s - scale) < 0.02f &&
                                   pen >= pen_end - 0.51f && pen < pen_end + 2.0f * g.AdvanceX * s + 1.0f;
            if (!same_line) {
                out.push_back({"", box});
            } else {
                if (pen > pen_end + 0.5f) out.back().text += ' ';
                ui::Rect& r = out.back().rect;
                r = {std::min(r.left, box.left), std::min(r.top, box.top), std::max(r.right, box.right),
                     std::max(r.bottom, box.bottom)};
            }
            out.back().text += utf8(g.Codepoint);
            open = true;
            line_top = top;
            scale = s;
            pen_end = pen + g.AdvanceX * s;
            i += 4;
        }
    }
    return out;
}

bool overlap(ui::Rect a, ui::Rect b, float by = 0.5f) {
    return a.left + by < b.right && b.left + by < a.right && a.top + by < b.bottom && b.top + by < a.bottom;
}
bool inside(ui::Rect inner, ui::Rect outer, float slack = 0.5f) {
    return inner.left >= outer.left - slack && inner.right <= outer.right + slack && inner.top >= outer.top - slack &&
           inner.bottom <= outer.bottom + slack;
}
std::string describe(const Label& l) {
    return fmt::format("\"{}\" at ({:.1f},{:.1f})-({:.1f},{:.1f})", l.text, l.rect.left, l.rect.top, l.rect.right,
                       l.rect.bottom);
}

CampusAgentRow agent(std::uint64_t desk, std::string name, CampusAgentState state, std::string status = {}) {
    CampusAgentRow r;
    r.key = CampusRowKey::agent_desk(window::DeskId{desk});
    r.name = std::move(name);
    r.state = state;
    r.status_text = std::move(status);
    r.color = ui::Color32::rgb(0xF8A171);
    return r;
}

class CampusLabels : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1380, 850);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = ui::testing::shared_fonts().fonts;
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // The three rooms a person tried: agents named as the providers name
    // them, two terminals with their long status.
    void three_rooms() {
        names_ = {"Build", "Review", "Ops"};
        seats_ = {4, 3, 4};
        input_.rosters = {{agent(64, "Claude Code", CampusAgentState::Ready),
                           agent(65, "OpenCode", CampusAgentState::Working),
                           agent(66, "bach-reviewer", CampusAgentState::Offline)},
                          {agent(67, "Claude Code 2", CampusAgentState::Approval),
                           agent(68, "Codex", CampusAgentState::Complete)},
                          {}};
        for (std::uint64_t t = 0; t < 2; ++t) {
            CampusAgentRow r;
            r.key = CampusRowKey::terminal_desk(window::DeskId{t});
            r.name = fmt::format("Terminal {}", t + 1);
            r.state = CampusAgentState::Terminal;
            r.status_text = "Terminal running \u00B7 activity unavailable";
            input_.rosters[2].push_back(r);
        }
    }
    void big_room() {
        names_ = {"Build"};
        seats_ = {32};
        input_.rosters = {{}};
        for (std::uint64_t t = 0; t < 32; ++t) {
            CampusAgentRow r;
            r.key = CampusRowKey::terminal_desk(window::DeskId{t});
            r.name = fmt::format("desk{:02}", t);
            r.state = CampusAgentState::Terminal;
            r.status_text = "Terminal running \u00B7 activity unavailable";
            input_.rosters[0].push_back(r);
        }
    }

    // One drawn frame with the pointer at `at` and the wheel turned by `wheel`.
    CampusViewOutput frame(ui::Rect canvas, ui::Vec2 at, float wheel = 0.0f) {
        input_.room_names = names_;
        input_.seats = seats_;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(at.x, at.y);
        io.MouseWheel = wheel;
        ImGui::NewFrame();
        ui::Frame f(repaint_, fonts_, memory_);
        CampusViewOutput out = draw_campus_view(f, canvas, input_);
        ImGui::Render();
        return out;
    }
    // The campus as it first shows, the pointer off the canvas, and what it drew.
    CampusViewOutput look(ui::Rect canvas, int wheel_notches_out = 0) {
        for (int i = 0; i < wheel_notches_out; ++i) frame(canvas, canvas.center(), -1.0f);
        frame(canvas, {2, 845});
        CampusViewOutput out = frame(canvas, {2, 845});
        labels_ = drawn_labels();
        return out;
    }

    // Every label lies inside the room it belongs to (a room's name plate
    // reaches 14 world units above its top) or on the manager card; no two
    // labels cover each other.
    void expect_labels_inside_and_apart(const CampusViewOutput& out, std::string_view view) {
        SCOPED_TRACE(view);
        const ui::Rect card{out.geometry.canvas.left, out.geometry.canvas.top, out.geometry.canvas.left + 236,
                            out.geometry.canvas.top + 84};
        for (const Label& l : labels_) {
            bool placed = inside(l.rect, card);
            for (ui::Rect r : out.geometry.rooms) {
                r.top -= 14 * out.geometry.scale;
                placed = placed || inside(l.rect, r);
            }
            EXPECT_TRUE(placed) << describe(l) << " runs over its room's borders";
        }
        for (std::size_t i = 0; i < labels_.size(); ++i)
            for (std::size_t j = i + 1; j < labels_.size(); ++j)
                EXPECT_FALSE(overlap(labels_[i].rect, labels_[j].rect))
                    << describe(labels_[i]) << " covers " << describe(labels_[j]);
        for (std::size_t ri = 0; ri < out.geometry.add_agent_buttons.size(); ++ri) {
            const ui::Rect b = out.geometry.add_agent_buttons[ri];
            EXPECT_TRUE(inside(b, out.geometry.rooms[ri])) << "room " << ri << "'s Add agent inside it";
            for (const auto& [row, desk] : out.geometry.desks)
                EXPECT_FALSE(overlap(b, desk)) << "room " << ri << "'s Add agent covers a desk at " << desk.left
                                                << "," << desk.top;
        }
        for (const Label& l : labels_)
            if (l.text == "Add agent") {
                bool on_button = false;
                for (const ui::Rect& b : out.geometry.add_agent_buttons) on_button = on_button || inside(l.rect, b);
                EXPECT_TRUE(on_button) << describe(l) << " off its button";
            }
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Label& l : labels_) out.push_back(l.text);
        return out;
    }
    bool shows(std::string_view text) const {
        return std::any_of(labels_.begin(), labels_.end(), [&](const Label& l) { return l.text == text; });
    }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    std::vector<std::string> names_;
    std::vector<std::uint64_t> seats_;
    CampusViewInput input_;
    std::vector<Label> labels_;
};

TEST_F(CampusLabels, AtTheDefaultSizeNamesAreWholeAndEveryLabelStaysInsideItsRoom) {
    three_rooms();
    const CampusViewOutput out = look(kDefaultCanvas);
    expect_labels_inside_and_apart(out, "1380 x 850");
    for (const char* whole : {"Claude Code", "OpenCode", "bach-reviewer", "Claude Code 2", "Codex", "Terminal 1",
                              "Terminal 2", "Build", "Review", "Ops", "NO GROUP MANAGER", "Assign room manager",
                              "Add agent", "Ready", "Working", "Offline", "Needs approval", "Turn finished"})
        EXPECT_TRUE(shows(whole)) << whole << " in full; drawn: " << fmt::format("{}", fmt::join(texts(), " | "));
    // The long status is cut only where its plate ends, less than two characters short of it.
    const float s = out.geometry.scale;
    int cut = 0;
    for (const Label& l : labels_) {
        if (!l.text.ends_with("\u2026")) continue;
        ++cut;
        for (const auto& [row, desk] : out.geometry.desks)
            if (inside(l.rect, desk)) {
                const float room = std::min(148 * s, desk.width() - 14 * s) - 12 * s;
                EXPECT_GT(l.rect.width(), room - 2 * l.rect.height()) << describe(l);
            }
    }
    EXPECT_EQ(cut, 2) << "only the terminals' long status is cut";
}

TEST_F(CampusLabels, AtTheLeastSizeAndZoomedOutLabelsShrinkOrGoButNeverRunOver) {
    three_rooms();
    struct View {
        const char* what;
        ui::Rect canvas;
        int notches_out;
        bool names_legible;
    };
    const View views[] = {{"960 x 600", kLeastCanvas, 0, false},
                          {"1380 x 850 zoomed out", kDefaultCanvas, 6, true},
                          {"960 x 600 zoomed out", kLeastCanvas, 6, false}};
    for (const View& v : views) {
        memory_ = ui::WidgetMemory{};
        const CampusViewOutput out = look(v.canvas, v.notches_out);
        expect_labels_inside_and_apart(out, v.what);
        EXPECT_FALSE(labels_.empty()) << v.what;
        // Every room keeps its name while its plate is legible at all.
        if (v.names_legible)
            for (const char* room : {"Build", "Review", "Ops"}) EXPECT_TRUE(shows(room)) << room << " at " << v.what;
    }
    // The manager card never covers a room.
    memory_ = ui::WidgetMemory{};
    const CampusViewOutput least = look(kLeastCanvas);
    const ui::Rect card{kLeastCanvas.left, kLeastCanvas.top, kLeastCanvas.left + 236, kLeastCanvas.top + 84};
    for (const ui::Rect& r : least.geometry.rooms) EXPECT_FALSE(overlap(card, r)) << "a room under Workspace Command";
}

TEST_F(CampusLabels, ABigRoomIsAWideGridInSeatOrderWithAddAgentAfterItsLastDesk) {
    big_room();
    for (const ui::Rect canvas : {kDefaultCanvas, kLeastCanvas}) {
        memory_ = ui::WidgetMemory{};
        const CampusViewOutput out = look(canvas);
        SCOPED_TRACE(canvas.width());
        expect_labels_inside_and_apart(out, "32 desks");
        std::set<float> columns, rows;
        float lowest = 0;
        for (std::uint64_t t = 0; t < 32; ++t) {
            const ui::Rect d = out.geometry.desks.at(CampusRowKey::terminal_desk(window::DeskId{t}));
            columns.insert(std::round(d.left));
            rows.insert(std::round(d.top));
            lowest = std::max(lowest, d.bottom);
            if (t > 0) {
                // Seats in reading order: along a row, then the next row.
                const ui::Rect before = out.geometry.desks.at(CampusRowKey::terminal_desk(window::DeskId{t - 1}));
                EXPECT_TRUE(d.left > before.left || d.top > before.bottom) << "desk " << t;
            }
        }
        EXPECT_EQ(columns.size(), 8u) << "eight columns across the room";
        EXPECT_EQ(rows.size(), 4u);
        const ui::Rect room = out.geometry.rooms[0];
        EXPECT_GT(room.width(), room.height()) << "wider than high, not a tower";
        EXPECT_GE(out.geometry.add_agent_buttons[0].top, lowest) << "Add agent under the last row";
    }
    // At the default size every desk's name is whole.
    memory_ = ui::WidgetMemory{};
    look(kDefaultCanvas);
    for (std::uint64_t t = 0; t < 32; ++t) EXPECT_TRUE(shows(fmt::format("desk{:02}", t))) << t;
}

// Zoomed in or out, at both window sizes, a desk's texts stay in their own
// frames: its name inside the monitor bar's outline, its status inside the
// name plate under the plate's short lines, its second line between the plate
// and the desk's outline. An agent at its account limit gets "Switch account"
// on a button that holds the whole label, or no button at all.
TEST_F(CampusLabels, DeskTextsStayInsideTheirFramesAndTheSwitchButtonHoldsItsLabel) {
    three_rooms();
    CampusAgentRow limited = agent(71, "Codex 7", CampusAgentState::Quota);
    limited.detail_text =
        "You've hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro) or try again later.";
    limited.needs_account_switch = true;
    input_.rosters[2].push_back(limited);
    struct View {
        const char* what;
        ui::Rect canvas;
        int notches_out;
        bool button;  // the button and its label show
    };
    const View views[] = {{"1380 x 850", kDefaultCanvas, 0, true},   {"960 x 600", kLeastCanvas, 0, false},
                          {"1380 x 850 out", kDefaultCanvas, 3, false}, {"1380 x 850 far out", kDefaultCanvas, 6, false},
                          {"960 x 600 far out", kLeastCanvas, 6, false}};
    const ImU32 pill = ui::to_toolkit_color(ui::Color32{40, 30, 5, 240});
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        memory_ = ui::WidgetMemory{};
        const CampusViewOutput out = look(v.canvas, v.notches_out);
        const float s = out.geometry.scale;
        const float line = std::max(s, 1.0f);
        for (const auto& [row, D] : out.geometry.desks) {
            (void)row;
            const bool card = D.left == out.geometry.canvas.left && D.top == out.geometry.canvas.top;
            if (!out.geometry.canvas.contains(D.center()) || card) continue;
            const ui::Rect bar{D.left + 4 * s + line, D.top + 4 * s + line, D.right - 4 * s - line,
                               D.top + 31 * s - line};
            const float pw = std::min(148 * s, D.width() - 14 * s);
            const ui::Rect plate{D.center().x - pw / 2, D.bottom - 57 * s, D.center().x + pw / 2, D.bottom - 15 * s};
            const ui::Rect status{plate.left + line, plate.top + 14 * s, plate.right - line, plate.bottom - line};
            const ui::Rect second{D.left + 1, plate.bottom, D.right - 1, D.bottom - 1};
            for (const Label& l : labels_) {
                if (!D.contains(l.rect.center())) continue;
                const float y = l.rect.center().y;
                if (l.text == "Switch account") continue;
                if (y < bar.bottom + line) EXPECT_TRUE(inside(l.rect, bar, 0.0f)) << describe(l) << " crosses its bar";
                else if (y < plate.bottom)
                    EXPECT_TRUE(inside(l.rect, status, 0.0f)) << describe(l) << " crosses its plate";
                else EXPECT_TRUE(inside(l.rect, second, 0.0f)) << describe(l) << " crosses the desk's outline";
            }
        }
        // Any button drawn holds its whole label.
        int pill_vertices = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& vert : data->CmdLists[l]->VtxBuffer) pill_vertices += vert.col == pill;
        const bool labelled = shows("Switch account");
        EXPECT_EQ(pill_vertices > 0, labelled) << "a button without its label, or a label without its button";
        if (v.button) EXPECT_TRUE(labelled) << "the button shows where the desk is wide enough";
        const ui::Rect desk = out.geometry.desks.at(CampusRowKey::agent_desk(window::DeskId{71}));
        for (const Label& l : labels_)
            if (l.text == "Switch account") EXPECT_TRUE(inside(l.rect, desk)) << describe(l);
    }
}

// A room with free desks shows "Add agent" in the place after its last desk;
// a full one under its last row; both inside the room, clear of every desk.
TEST_F(CampusLabels, AddAgentSitsInThePlaceAfterTheLastDesk) {
    three_rooms();
    const CampusViewOutput out = look(kDefaultCanvas);
    const ui::Rect after = out.geometry.desks.at(CampusRowKey::agent_desk(window::DeskId{66}));
    const ui::Rect button = out.geometry.add_agent_buttons[0];
    EXPECT_NEAR(button.center().y, after.center().y, 0.5f) << "beside the third desk, on its row";
    EXPECT_GT(button.left, after.right);
    // Room 1 fills its three seats with one more agent: its grid is full.
    input_.rosters[1].push_back(agent(69, "Kiro", CampusAgentState::Ready));
    input_.rosters[1].push_back(agent(70, "Cursor", CampusAgentState::Ready));
    memory_ = ui::WidgetMemory{};
    const CampusViewOutput full = look(kDefaultCanvas);
    float lowest = 0;
    for (std::uint64_t d : {67, 68, 69, 70})
        lowest = std::max(lowest, full.geometry.desks.at(CampusRowKey::agent_desk(window::DeskId{d})).bottom);
    EXPECT_GE(full.geometry.add_agent_buttons[1].top, lowest) << "under the last row";
    expect_labels_inside_and_apart(full, "a full room");
}

}  // namespace
}  // namespace vantoril::campus::view
