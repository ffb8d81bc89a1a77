// The records stage: the laptop rests its pointer on the desk's agent on the
// remote campus, and the agent's hover card shows the runtime grid that the
// host's campus summary gives (the model the agent runs, "Codex", its effort).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/campus/campus.h"
#include "features/campus/view/agent_hover_card.h"
#include "features/campus/view/campus_view.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "ui/palette.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril::test {
namespace {

// The remote Team section's campus: the page's body below the sections' bar,
// left of the inspector the earlier stages' agent keeps open; too narrow for
// the 400 points of controls beside it, it takes the body's upper half.
ui::Rect records_campus_canvas() {
    const ui::Rect page = remote_inspector_split().page;
    const float top = page.top + 34.0f;
    const float bottom = page.bottom - app::kRemoteStripHeight;  // above the notification strip
    return {page.left, top, page.right, top + (bottom - top) * 0.5f};
}

// Scout's desk, the first of Docks (four seats; Mill's four beside it).
ui::Rect records_scout_desk() {
    static const std::vector<std::uint64_t> seats = {4, 4};
    static const std::vector<std::size_t> agents = {1, 0};
    const campus::CampusLayoutInput layout{2, seats, nullptr, agents, std::nullopt};
    const campus::view::CampusScreenPlaces at = campus::view::campus_screen_places(records_campus_canvas(), layout);
    const auto world = campus::campus_room_rects(layout);
    const ui::Rect d = campus::place_campus_desk(
        {world[0], campus::campus_desk_columns(world[0].width()), 0, campus::kRoleWorker, false, std::nullopt});
    const ui::Rect r = at.rooms[0];
    return {r.left + (d.left - world[0].left) * at.scale, r.top + (d.top - world[0].top) * at.scale,
            r.left + (d.right - world[0].left) * at.scale, r.top + (d.bottom - world[0].top) * at.scale};
}

// The card's fill for a host agent, tinted by the agent's colour on the remote campus: the host's
// colour for its state, or the rows' default grey.
std::vector<ui::Color32> records_card_fills() {
    std::vector<ui::Color32> out;
    auto fill = [](ui::Color32 agent) {
        return ui::lerp_color_unmultiplied(ui::SURFACE_1, campus::view::hover_card_tint(agent), 0.22f);
    };
    out.push_back(fill(ui::Color32::rgb(0xA0A0AA)));
    for (auto state : {campus::CampusAgentState::Ready, campus::CampusAgentState::Connecting,
                       campus::CampusAgentState::Working, campus::CampusAgentState::Complete})
        out.push_back(fill(campus::campus_agent_state_color(state)));
    return out;
}

// The card as a picture shows it, beside the pointer resting on the desk:
// its rectangle, and the grid's rows (the lines of text after the name and
// the status line, up to the wider gap before "ROLES") with the width of
// each row's value.
struct RecordsCard {
    ui::Rect area;
    std::vector<float> values;  // the grid rows' value widths, top down
    ui::Color32 fill;
};

bool records_bright(const ui::RgbaImage& shot, float x, float y) {
    const Pixel p = pixel(shot, x, y);
    return std::max({p.r, p.g, p.b}) > 100;
}

std::optional<RecordsCard> records_card_filled(const ui::RgbaImage& shot, ui::Color32 fill) {
    const ui::Vec2 p = records_scout_desk().center();
    // Rows where the card's fill spans most of 300 points right of the pointer.
    auto fill_row = [&](float y) {
        int n = 0;
        for (float x = p.x + 30.0f; x < p.x + 330.0f; ++x) n += near(pixel(shot, x, y), fill, 3);
        return n > 200;
    };
    std::optional<float> top, bottom;
    for (float y = 0; y < kScreen.bottom; ++y)
        if (fill_row(y)) {
            if (!top) top = y;
            bottom = y;
        }
    if (!top || *bottom - *top < 150.0f) return std::nullopt;
    const float middle = (*top + *bottom) / 2.0f;
    float left = p.x + 30.0f, right = p.x + 330.0f;
    while (left > p.x - 40.0f && (near(pixel(shot, left - 1, middle), fill, 3) || records_bright(shot, left - 1, middle)))
        --left;
    while (right < kScreen.right - 1 && near(pixel(shot, right + 1, middle), fill, 3)) ++right;
    RecordsCard card{{left, *top, right, *bottom}, {}, fill};

    // The lines of text, as ranges of rows with a bright pixel.
    std::vector<std::pair<float, float>> lines;
    for (float y = *top + 4.0f; y < *bottom - 4.0f; ++y) {
        bool text = false;
        for (float x = left + 6.0f; x < right - 6.0f && !text; ++x) text = records_bright(shot, x, y);
        if (!text) continue;
        if (!lines.empty() && lines.back().second >= y - 1.0f) lines.back().second = y;
        else lines.emplace_back(y, y);
    }
    // Each line's widest gap between runs of text, and what stands after it.
    struct Line {
        float gap = 0, value_left = 0, value_width = 0;
    };
    std::vector<Line> measured;
    for (const auto& [y0, y1] : lines) {
        std::vector<float> columns;
        for (float x = left + 6.0f; x < right - 6.0f; ++x) {
            bool text = false;
            for (float y = y0; y <= y1 && !text; ++y) text = records_bright(shot, x, y);
            if (text) columns.push_back(x);
        }
        Line line;
        if (!columns.empty()) line.value_left = columns.front();
        for (std::size_t k = 1; k < columns.size(); ++k)
            if (columns[k] - columns[k - 1] > line.gap) {
                line.gap = columns[k] - columns[k - 1];
                line.value_left = columns[k];
            }
        if (!columns.empty()) line.value_width = columns.back() - line.value_left + 1.0f;
        measured.push_back(line);
    }
    // The grid: the first run of lines below the name and the status line (and
    // the agent's activity, when it has one) whose values stand in one column
    // past a gap wider than a word's.
    auto in_grid = [&](std::size_t i) { return measured[i].gap >= 10.0f; };
    for (std::size_t i = 2; i < measured.size(); ++i) {
        if (!in_grid(i)) continue;
        std::size_t end = i + 1;
        while (end < measured.size() && in_grid(end) &&
               std::abs(measured[end].value_left - measured[i].value_left) <= 1.0f)
            ++end;
        if (end - i < 2) continue;
        for (std::size_t k = i; k < end; ++k) card.values.push_back(measured[k].value_width);
        break;
    }
    return card;
}

// The card in whichever of the fills it is drawn.
std::optional<RecordsCard> records_card(const ui::RgbaImage& shot) {
    std::optional<RecordsCard> found;
    std::vector<ui::Color32> fills = records_card_fills();
    // The host gives its agents their own colours: the card's fill as the picture shows it inside the
    // card, which opens right of the pointer and about level with it.
    const ui::Vec2 at = records_scout_desk().center();
    for (const float dy : {40.0f, 120.0f, 200.0f}) {
        const Pixel seen = pixel(shot, at.x + 200.0f, at.y + dy);
        // A tinted fill, not the campus's grey floor.
        if (std::max({seen.r, seen.g, seen.b}) - std::min({seen.r, seen.g, seen.b}) < 12) continue;
        fills.push_back(ui::Color32::rgb(static_cast<std::uint32_t>((seen.r << 16) | (seen.g << 8) | seen.b)));
    }
    for (const ui::Color32 fill : fills) {
        // The card's grid has four rows; a tinted floor of the campus can pass for a card of other rows.
        std::optional<RecordsCard> card = records_card_filled(shot, fill);
        if (card && card->values.size() == 4) return card;
        if (card && !found) found = std::move(card);
    }
    return found;
}

// The card of `fill` (the one the open card had), or of the fixed fills when none was seen.
bool records_card_shown(const ui::RgbaImage& shot, const std::optional<ui::Color32>& fill) {
    if (fill) return records_card_filled(shot, *fill).has_value();
    for (const ui::Color32 f : records_card_fills())
        if (records_card_filled(shot, f)) return true;
    return false;
}

}  // namespace

RemoteStage remote_records_stage() {
    RemoteStage stage;
    stage.name = "records";
    stage.steps = [] {
        const ui::Rect central = window::frame_layout(kScreen, true).central;
        // The pointer rests on the status band, where nothing opens a card.
        const ui::Vec2 away{central.left + 200.0f, central.bottom - 40.0f};
        // The open card's fill, so that its closing is told from the campus behind it.
        auto seen = std::make_shared<std::optional<ui::Color32>>();
        return std::vector<Step>{
            move_to(records_scout_desk().center(), "records-hover"),
            // Until the card shows its four rows (the host's summary may follow the agent's start).
            watch_screen(
                [seen](const ui::RgbaImage& shot) {
                    const std::optional<RecordsCard> card = records_card(shot);
                    if (!card || card->values.size() != 4) return false;
                    *seen = card->fill;
                    return true;
                },
                "records-card"),
            move_to(away, "records-away"),
            watch_screen([seen](const ui::RgbaImage& shot) { return !records_card_shown(shot, *seen); },
                         "records-closed"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        ASSERT_TRUE(run.laptop.shots.count("records-card"));
        const std::optional<RecordsCard> card = records_card(run.laptop.shots.at("records-card"));
        ASSERT_TRUE(card) << "the hover card";
        // The grid's four rows hold what the host's summary gives: the model the
        // agent runs, "Codex", an effort, and whether it may edit the workspace (the
        // stages before may have changed the effort and the permissions).
        TextMeasure text;
        ASSERT_TRUE(text.ok());
        ASSERT_EQ(card->values.size(), 4u) << "rows of the runtime grid";
        // A value's pixels fall about two points short of its laid-out width (the glyphs' bearings).
        auto shown = [&](std::string_view value) { return text.toolkit_width(value) - 2.0f; };
        const float not_reported = shown("Not reported");
        EXPECT_LT(std::abs(card->values[0] - shown("mock-model")), std::abs(card->values[0] - not_reported))
            << "the model, " << card->values[0];
        EXPECT_NEAR(card->values[1], shown("Codex"), 3.0f) << "the provider";
        EXPECT_GT(std::abs(card->values[2] - not_reported), 1.5f) << "an effort, " << card->values[2];
        EXPECT_LT(std::min(std::abs(card->values[3] - shown("Read only")), std::abs(card->values[3] - shown("Allowed"))),
                  3.0f)
            << "workspace edits, " << card->values[3];
        EXPECT_FALSE(records_card_shown(run.laptop.shots.at("records-closed"), card->fill))
            << "the card closes when the pointer leaves";
    };
    return stage;
}

}  // namespace vantoril::test
