// The toolkit without a window: a context with the fonts built.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/fonts.h"
#include "ui/frame_signature.h"
#include "ui/image.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/text_layout.h"

namespace vantoril::ui {
namespace {

// Each test gets a context of its own, so key states, windows and fonts do not carry over from one
// test to the next.
class HeadlessToolkit : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no file name the toolkit neither reads nor writes window settings, which could
        // otherwise change the layout between runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        // -1 leaves a toolkit key unmapped. Enter alone gets an index into KeysDown, which the
        // input tests look up through KeyMap.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
        io.KeyMap[ImGuiKey_Enter] = key::ENTER;
        ASSERT_TRUE(fonts_.build(*io.Fonts).ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // NewFrame needs a built atlas. Asking for the pixels makes sure of that without a
        // renderer; the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    // The context owns the atlas here, so a face obtained from fonts_ must not be used after this.
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame with a window that shows `label` at `at`; its draw data.
    const ImDrawData& draw(const std::string& label, ImVec2 at = {20, 20}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted(label.c_str());
        ImGui::End();
        ImGui::Render();
        // The toolkit owns this data and rewrites it with the next frame, so a caller has to be
        // done with it before calling draw again.
        return *ImGui::GetDrawData();
    }

    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
};

TEST_F(HeadlessToolkit, FontsCoverTheGlyphsTheWindowDraws) {
    ImFont* font = fonts_.font(FontFamily::Proportional, 14.5f);
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, 14.5f);
    // The lookup without fallback returns null for a glyph the atlas lacks. The ordinary lookup
    // would return the substitute glyph and hide the gap. The unary plus makes the message print a
    // number.
    for (char32_t cp : {U'\u2014', U'\u2026', U'\u00B7', U'\u2022', U'\u00D7', U'\u21BB', U'\u2192', U'\u2190',
                        U'\u27F3', U'\u25CB', U'\u25D4', U'\u25B6', U'\u2606', U'\u21A9', U'\u2714', U'\u25A0',
                        U'\u2716', U'\u2298', U'\u23F3'})
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << "U+" << std::hex << +cp;
    EXPECT_FLOAT_EQ(fonts_.font(FontFamily::Monospace, 13.0f)->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(fonts_.font(FontFamily::Proportional, 24.0f)->FontSize, 24.0f);
    EXPECT_NE(fonts_.font(FontFamily::Monospace, 13.0f), fonts_.font(FontFamily::Proportional, 13.0f));
}

// The atlas of the start holds the program's own symbols at every face and
// measures them as the full one does; the full one replaces it later.
TEST_F(HeadlessToolkit, TheStartAtlasHoldsTheProgramsSymbolsAndMeasuresAsTheFullOne) {
    // This atlas is separate from the context's, so both stages can be compared side by side
    // within one test.
    ImFontAtlas start_atlas;
    Fonts start;
    ASSERT_TRUE(start.build(start_atlas, FontCoverage::Start).ok());
    EXPECT_EQ(start.coverage(), FontCoverage::Start);
    EXPECT_EQ(fonts_.coverage(), FontCoverage::Full);
    unsigned char* pixels = nullptr;
    int start_width = 0, start_height = 0, full_width = 0, full_height = 0;
    start_atlas.GetTexDataAsRGBA32(&pixels, &start_width, &start_height);
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &full_width, &full_height);
    // The start atlas may take up at most a quarter of the full one's area: against 2048 by 2048,
    // 1024 by 1024 would just pass. The casts widen the product before it is multiplied up.
    EXPECT_LE(static_cast<long>(start_width) * start_height * 4, static_cast<long>(full_width) * full_height);

    struct Face {
        FontFamily family;
        float size;
    };
    const Face faces[] = {{FontFamily::Proportional, 10.5f}, {FontFamily::Proportional, 14.5f},
                          {FontFamily::Proportional, 24.0f}, {FontFamily::Monospace, 13.0f},
                          {FontFamily::MonospaceBold, 13.0f}, {FontFamily::MonospaceBoldOblique, 13.0f}};
    const char32_t shared[] = {U'A', U'~', U'\u00E9', U'\u00D7', U'\u0141', U'\u0150', U'\u20AC', U'\u2014', U'\u2026', U'\u2022', U'\u2192', U'\u21BB',
                               U'\u27F3', U'\u25CF', U'\u25BE', U'\u2713', U'\u26A0', U'\u23F3', U'\u2264'};
    for (const Face& face : faces) {
        const ImFont* first = start.font(face.family, face.size);
        const ImFont* full = fonts_.font(face.family, face.size);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(full, nullptr);
        for (char32_t cp : shared) {
            const ImFontGlyph* a = first->FindGlyphNoFallback(static_cast<ImWchar>(cp));
            const ImFontGlyph* b = full->FindGlyphNoFallback(static_cast<ImWchar>(cp));
            // The monospace faces lack some symbols in both.
            ASSERT_EQ(a != nullptr, b != nullptr) << "U+" << std::hex << +cp;
            if (face.family == FontFamily::Proportional) ASSERT_NE(a, nullptr) << "U+" << std::hex << +cp;
            if (!a) continue;
            // Equal advances mean that text keeps its line breaks and positions when the full
            // atlas takes over.
            EXPECT_FLOAT_EQ(a->AdvanceX, b->AdvanceX) << "U+" << std::hex << +cp;
            EXPECT_FLOAT_EQ(a->X1 - a->X0, b->X1 - b->X0) << "U+" << std::hex << +cp;
        }
        // Most arrows and mathematical operators wait for the full atlas.
        for (char32_t cp : {U'\u21D2', U'\u2200', U'\u2211'}) {
            EXPECT_EQ(first->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << "U+" << std::hex << +cp;
            EXPECT_NE(full->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << "U+" << std::hex << +cp;
        }
    }
    // Terminals draw boxes from the start.
    EXPECT_NE(start.font(FontFamily::Monospace, 13.0f)->FindGlyphNoFallback(0x2500), nullptr);
    // U+2500 is a box drawing line and U+2588 the full block, so both neighbouring Unicode ranges
    // are sampled.
    EXPECT_NE(start.font(FontFamily::Monospace, 13.0f)->FindGlyphNoFallback(0x2588), nullptr);

    // Taking the full fonts names each face's counterpart.
    ImFontAtlas later_atlas;
    // Built without naming a coverage, as fonts_ is, which gives the full one.
    Fonts later;
    ASSERT_TRUE(later.build(later_atlas).ok());
    // Taken before the adoption, because adopt_baked is given a face of the old set and answers
    // with the one that replaces it.
    ImFont* body = start.font(FontFamily::Proportional, 14.5f);
    start.set_text_style(TextStyle::Small, {FontFamily::Proportional, 11.0f});
    ImFont* counterpart = start.adopt_baked(std::move(later), body);
    // The body face has to come first in the new atlas too: the toolkit uses the first font as its
    // default when no other is set.
    EXPECT_EQ(counterpart, later_atlas.Fonts[0]);
    EXPECT_EQ(start.font(FontFamily::Proportional, 14.5f), counterpart);
    const ImFont* mono = start.font(FontFamily::Monospace, 13.0f);
    // The pointer must be one of the new atlas's fonts. One left over from start_atlas would refer
    // to a texture that is being replaced.
    EXPECT_NE(std::find(later_atlas.Fonts.begin(), later_atlas.Fonts.end(), mono), later_atlas.Fonts.end());
    EXPECT_EQ(start.coverage(), FontCoverage::Full);
    // The style was set on start and not on later, so adopting the new faces has to keep the old
    // set's text styles.
    EXPECT_FLOAT_EQ(start.text_style(TextStyle::Small).size, 11.0f);
    // A set that was never built has no counterpart to offer, and the answer is null.
    EXPECT_EQ(start.adopt_baked(Fonts{}, &*ImGui::GetIO().Fonts->Fonts[0]), nullptr);
}

TEST_F(HeadlessToolkit, SectionsWrapAtWordsAndKeepRowStarts) {
    LayoutJob job;
    job.sections.push_back({"alpha beta ", {FontFamily::Proportional, 14.0f}, TEXT, false});
    job.sections.push_back({"gamma delta", {FontFamily::Proportional, 14.0f}, ACCENT_CYAN, true});
    // Laid out on a copy with no wrap width set, to learn how wide the text is on one row.
    LayoutJob one_line = job;
    Galley wide = layout_text(one_line, fonts_);
    ASSERT_EQ(wide.rows.size(), 1u);
    float full_width = wide.rows[0].width;

    // The limit is derived from the measured width, so the text must wrap whatever the font's
    // exact metrics are: a row of 150 would get a limit of 90.
    job.wrap_width = full_width * 0.6f;
    Galley galley = layout_text(job, fonts_);
    ASSERT_GE(galley.rows.size(), 2u);
    EXPECT_FALSE(galley.elided);
    for (const auto& row : galley.rows) EXPECT_LE(row.width, job.wrap_width);
    // Rows break after spaces: every row after the first starts a word.
    std::string joined = "alpha beta gamma delta";
    for (std::size_t r = 1; r < galley.rows.size(); ++r) {
        // char_start counts through all sections, not within one. A row that starts at "gamma" has
        // char_start 11, and joined[10] is the space before it.
        std::size_t start = galley.rows[r].char_start;
        ASSERT_LT(start, joined.size());
        EXPECT_EQ(joined[start - 1], ' ') << "row " << r;
        EXPECT_EQ(galley.rows[r].byte_start, start);  // ASCII: bytes equal characters
    }
    EXPECT_EQ(galley.rows[0].char_start, 0u);
}

TEST_F(HeadlessToolkit, UnderlineCoversOnlyItsSection) {
    LayoutJob job;
    job.sections.push_back({"plain ", {FontFamily::Proportional, 12.0f}, TEXT, false});
    job.sections.push_back({"link", {FontFamily::Proportional, 12.0f}, ACCENT_CYAN, true});
    Galley galley = layout_text(job, fonts_);
    auto lines = underline_segments(galley);
    ASSERT_EQ(lines.size(), 1u);
    const auto& glyphs = galley.rows[0].glyphs;
    // Spaces have glyphs as well: six for "plain " and four for "link", so the underlined section
    // runs from glyph 6 to glyph 9.
    ASSERT_EQ(glyphs.size(), 10u);
    EXPECT_FLOAT_EQ(lines[0].from.x, glyphs[6].position.x);
    // The end is the last glyph's position plus its advance; the position alone would leave the
    // final letter without its line.
    EXPECT_FLOAT_EQ(lines[0].to.x, glyphs[9].position.x + glyphs[9].advance);
    EXPECT_EQ(lines[0].color, ACCENT_CYAN);
    EXPECT_GT(lines[0].from.y, glyphs[6].position.y);
}

TEST_F(HeadlessToolkit, RowLimitEndsTheLastRowWithAnEllipsis) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::size_t max_rows;
        float wrap;
    };
    const Case cases[] = {
        {"one long word", {"Supercalifragilisticexpialidocious"}, 1, 60.0f},
        {"many words", {"one two three four five six seven eight nine ten"}, 2, 80.0f},
        {"detail pushed out", {"a long main text that needs rows", "\ndetail"}, 2, 90.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutJob job;
        // The third case's detail starts with a line break and so needs a row of its own, but the
        // main text has already used up both.
        for (const auto& t : c.texts) job.sections.push_back({t, {FontFamily::Proportional, 14.0f}, TEXT, false});
        job.wrap_width = c.wrap;
        job.max_rows = c.max_rows;
        Galley galley = layout_text(job, fonts_);
        EXPECT_TRUE(galley.elided);
        ASSERT_EQ(galley.rows.size(), c.max_rows);
        // The ellipsis is a glyph of the row like the others, and the next check therefore
        // includes it in the width. Text has to give way for it, even inside a word, as in the
        // first case.
        EXPECT_EQ(galley.rows.back().glyphs.back().codepoint, U'\u2026');
        EXPECT_LE(galley.rows.back().width, c.wrap);
        // Only the third case contains this word, so the check has no bearing on the other two.
        EXPECT_EQ(galley.visible_text().find("detail"), std::string::npos);
    }
}

TEST_F(HeadlessToolkit, LineBreaksStartRowsAndMixedSizesSetRowHeight) {
    LayoutJob job;
    job.sections.push_back({"Title", {FontFamily::Proportional, 14.0f}, TEXT, false});
    job.sections.push_back({"\nsmall detail", {FontFamily::Proportional, 11.0f}, TEXT_MUTED, false});
    Galley galley = layout_text(job, fonts_);
    ASSERT_EQ(galley.rows.size(), 2u);
    // The line break is character 5. It is counted but belongs to neither row's visible glyphs, so
    // the second row starts at 6.
    EXPECT_EQ(galley.rows[1].char_start, 6u);  // after "Title\n"
    // The break comes from the section of size 11, yet the first row keeps the height of its own
    // text. The two rows then add up to 14 + 11 = 25.
    EXPECT_FLOAT_EQ(galley.rows[0].height, 14.0f);
    EXPECT_FLOAT_EQ(galley.rows[1].height, 11.0f);
    EXPECT_FLOAT_EQ(galley.size.y, 25.0f);
    EXPECT_EQ(galley.visible_text(), "Title\nsmall detail");
}

TEST_F(HeadlessToolkit, ConsumedEnterNeverReachesWidgetsWhilePointerEventsDo) {
    EventList events;
    events.push(PointerMovedEvent{{40, 30}});
    events.push(KeyEvent{key::ENTER, mods::NONE, true, false});
    events.push(PointerButtonEvent{0, true, {40, 30}, mods::NONE});
    events.push(TextEvent{"x"});

    // Consuming takes the press out of the list, so the second call finds nothing and three of the
    // four events remain, in their old order.
    EXPECT_TRUE(events.consume_key(key::ENTER, mods::NONE));
    EXPECT_FALSE(events.consume_key(key::ENTER, mods::NONE));  // only one press was there
    ASSERT_EQ(events.events().size(), 3u);
    EXPECT_TRUE(std::holds_alternative<PointerMovedEvent>(events.events()[0]));
    EXPECT_TRUE(std::holds_alternative<PointerButtonEvent>(events.events()[1]));

    ToolkitInputFeeder feeder;
    ImGuiIO& io = ImGui::GetIO();
    // Fed only after the consuming, since the feeder passes on what is still in the list.
    feeder.feed(events, io);
    ImGui::NewFrame();
    EXPECT_FALSE(ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter]));
    EXPECT_FALSE(io.KeysDown[key::ENTER]);
    EXPECT_FLOAT_EQ(io.MousePos.x, 40.0f);
    EXPECT_FLOAT_EQ(io.MousePos.y, 30.0f);
    // The toolkit works out clicks in NewFrame by comparing the button with the frame before, so
    // input must be fed before that call.
    EXPECT_TRUE(ImGui::IsMouseClicked(0));
    ImGui::EndFrame();
}

TEST_F(HeadlessToolkit, UnconsumedEnterReachesWidgets) {
    EventList events;
    events.push(KeyEvent{key::ENTER, mods::NONE, true, false});
    events.push(KeyEvent{key::ENTER, mods::NONE, false, false});  // released within the frame
    // The toolkit sees only whether a key is down when a frame starts. A press and release written
    // together would cancel out, so the feeder passes on the press and keeps the release for its
    // next feed.
    ToolkitInputFeeder feeder;
    ImGuiIO& io = ImGui::GetIO();
    feeder.feed(events, io);
    ImGui::NewFrame();
    EXPECT_TRUE(ImGui::IsKeyPressed(key::ENTER));
    ImGui::EndFrame();
    EXPECT_TRUE(feeder.holds_releases()) << "the next frame must come without waiting";
    // The release shows in the next frame.
    feeder.feed(EventList{}, io);
    ImGui::NewFrame();
    EXPECT_FALSE(io.KeysDown[key::ENTER]);
    ImGui::EndFrame();
    EXPECT_FALSE(feeder.holds_releases());
}

// Ctrl was pressed in an earlier frame; A and both releases come in one:
// the toolkit sees Ctrl+A, then both keys up.
TEST_F(HeadlessToolkit, AChordsModifierLetGoInTheKeysFrameStillHoldsForTheKey) {
    constexpr int kKeyA = 'A';  // the window library's key codes are the capitals'
    ToolkitInputFeeder feeder;
    ImGuiIO& io = ImGui::GetIO();
    EventList ctrl;
    // In these events the modifiers are those held before the event: none when Ctrl goes down,
    // CTRL when it comes up.
    ctrl.push(KeyEvent{key::LEFT_CONTROL, mods::NONE, true, false});
    feeder.feed(ctrl, io);
    ImGui::NewFrame();
    ImGui::EndFrame();
    EventList rest;
    rest.push(KeyEvent{kKeyA, mods::CTRL, true, false});
    rest.push(KeyEvent{kKeyA, mods::CTRL, false, false});
    rest.push(KeyEvent{key::LEFT_CONTROL, mods::CTRL, false, false});
    // Only A's press may take effect now. If Ctrl's release went through as well, the toolkit
    // would see a plain A and the shortcut would be lost.
    feeder.feed(rest, io);
    ImGui::NewFrame();
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(ImGui::IsKeyPressed(kKeyA));
    ImGui::EndFrame();
    feeder.feed(EventList{}, io);
    ImGui::NewFrame();
    // Both releases were kept back together, and one further feed lets them both out.
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_FALSE(io.KeysDown[kKeyA]);
    ImGui::EndFrame();
    EXPECT_FALSE(feeder.holds_releases());
}

TEST_F(HeadlessToolkit, AClickWithinOneFrameIsReleasedInTheNext) {
    EventList events;
    events.push(PointerButtonEvent{0, true, {40, 30}, mods::NONE});
    events.push(PointerButtonEvent{0, false, {40, 30}, mods::NONE});
    ToolkitInputFeeder feeder;
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_FALSE(feeder.holds_releases());
    feeder.feed(events, io);
    ImGui::NewFrame();
    EXPECT_TRUE(ImGui::IsMouseClicked(0));
    ImGui::EndFrame();
    // This tells the caller that another frame is due even if no new event arrives; without it the
    // button would seem held until the next input.
    EXPECT_TRUE(feeder.holds_releases());
    feeder.feed(EventList{}, io);
    ImGui::NewFrame();
    EXPECT_TRUE(ImGui::IsMouseReleased(0));
    ImGui::EndFrame();
    EXPECT_FALSE(feeder.holds_releases());
}

// A busy window takes a whole drag in at once: the toolkit still sees the
// press where it happened, then the pointer's travel with the button held,
// then the release, one frame each.
TEST_F(HeadlessToolkit, ADragTakenInAtOnceIsPressedMovedAndReleasedInTurn) {
    EventList events;
    events.push(PointerMovedEvent{{40, 30}});
    events.push(PointerButtonEvent{0, true, {40, 30}, mods::NONE});
    events.push(PointerMovedEvent{{90, 50}});
    events.push(PointerMovedEvent{{140, 70}});
    events.push(PointerButtonEvent{0, false, {140, 70}, mods::NONE});
    events.push(TextEvent{"x"});
    ToolkitInputFeeder feeder;
    ImGuiIO& io = ImGui::GetIO();
    // Six events are spread over three frames: the first move with the press, then both later
    // moves, then the release with the text.
    feeder.feed(events, io);
    ImGui::NewFrame();
    EXPECT_TRUE(ImGui::IsMouseClicked(0));
    EXPECT_FLOAT_EQ(io.MousePos.x, 40.0f) << "the press where it happened";
    EXPECT_FLOAT_EQ(io.MouseClickedPos[0].x, 40.0f);
    ImGui::EndFrame();
    EXPECT_TRUE(feeder.holds_releases()) << "the next frame must come without waiting";

    feeder.feed(EventList{}, io);
    ImGui::NewFrame();
    EXPECT_TRUE(io.MouseDown[0]);
    // The two moves are merged into the last position, so the one at 90, 50 gets no frame of its
    // own.
    EXPECT_FLOAT_EQ(io.MousePos.x, 140.0f);
    EXPECT_FLOAT_EQ(io.MousePos.y, 70.0f);
    // A drag counts once the pointer has gone past the toolkit's threshold from the press. From
    // 40, 30 to 140, 70 is about 108 pixels, well over the default of 6.
    EXPECT_TRUE(ImGui::IsMouseDragging(0));
    ImGui::EndFrame();
    EXPECT_TRUE(feeder.holds_releases());

    // The release, and what came after it, in the frame after the moves.
    feeder.feed(EventList{}, io);
    ImGui::NewFrame();
    EXPECT_TRUE(ImGui::IsMouseReleased(0));
    // The toolkit empties this queue at the end of a frame, so a count of 1 shows that the text
    // came with this feed and did not overtake the release.
    EXPECT_EQ(io.InputQueueCharacters.Size, 1);
    ImGui::EndFrame();
    EXPECT_FALSE(feeder.holds_releases());
}

// What a frame draws against the last drawn frame: only a frame that would
// paint other pixels is rendered.
TEST_F(HeadlessToolkit, AFrameSignatureDiffersOnlyForAFrameThatPaintsOtherPixels) {
    // A window's first frames lay it out before it shows.
    for (int i = 0; i < 3; ++i) draw("Ready");
    // It keeps what the last call to changed was given, so the order of the calls matters and each
    // case below is compared with the one before.
    FrameSignature signature;
    EXPECT_TRUE(signature.changed(draw("Ready"), 0)) << "the first frame";
    EXPECT_FALSE(signature.changed(draw("Ready"), 0)) << "the same frame again";
    EXPECT_FALSE(signature.changed(draw("Ready"), 0));

    // Each of these paints something else than the frame before it; the same
    // frame once more does not.
    struct Case {
        const char* what;
        std::string label;
        ImVec2 at;
        // Draw data refers to a texture but does not hold its pixels. This number has to differ
        // when they are replaced, or the change would go unnoticed.
        std::uint64_t textures;
        bool screen_lost;
    };
    const Case cases[] = {
        {"another text", "Working", {20, 20}, 0, false},
        {"the same text moved", "Working", {40, 20}, 0, false},
        {"a texture's pixels replaced", "Working", {40, 20}, 1, false},
        {"the screen lost", "Working", {40, 20}, 1, true},
    };
    for (const Case& c : cases) {
        // The last case repeats the label, place and texture number of the one before, so only
        // forgetting can make it count as changed.
        if (c.screen_lost) signature.forget();
        EXPECT_TRUE(signature.changed(draw(c.label, c.at), c.textures)) << c.what;
        EXPECT_FALSE(signature.changed(draw(c.label, c.at), c.textures)) << "after " << c.what << ", the same frame";
    }
}

// Two tooltips asked for in one frame: the first is hidden under the second
// in every frame, which is no measuring; a tooltip that just appeared is.
TEST_F(HeadlessToolkit, OnlyAWindowThatJustAppearedMeasuresItsSize) {
    auto frame = [&](int tooltips) {
        ImGui::NewFrame();
        for (int i = 0; i < tooltips; ++i) ImGui::SetTooltip("Tooltip %d", i);
        ImGui::Render();
        return toolkit_window_measuring();
    };
    for (int i = 0; i < 3; ++i) frame(0);
    EXPECT_FALSE(frame(0));
    EXPECT_TRUE(frame(1)) << "a tooltip's first frame measures it";
    // The second tooltip gets a window of its own, which has a first frame too. These frames pass
    // unchecked so that the loop below sees only settled windows.
    for (int i = 0; i < 3; ++i) frame(2);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame(2)) << "frame " << i << " of two tooltips at once";
}

TEST(EventListTest, KeyboardGoesToAFocusedConsumerWithItsClipboardCommands) {
    EventList events;
    events.push(KeyEvent{key::V, mods::CTRL, true, false});
    events.push(PasteEvent{"pasted"});
    events.push(WheelEvent{{0, 1}});
    events.push(KeyEvent{key::C, mods::CTRL, true, false});
    events.push(CopyEvent{});
    // Takes the paste and the V key that came with it, leaving three of the five events. A later
    // reader of keys then does not meet a Ctrl+V that has already been dealt with.
    auto pastes = events.take_all<PasteEvent>();
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].text, "pasted");
    // The Ctrl+V key went with its paste; the copy and its key remain.
    ASSERT_EQ(events.events().size(), 3u);
    auto keyboard = events.take_keyboard();
    // The C key and its copy go together to the focused consumer, while the wheel stays for
    // whatever lies under the pointer.
    EXPECT_EQ(keyboard.size(), 2u);
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<WheelEvent>(events.events()[0]));
}

TEST(ImageTest, PngRoundTripAndUndecodableBytes) {
    RgbaImage image{2, 1, {0, 0, 0, 255, 244, 244, 245, 255}};
    auto png = encode_png(image);
    ASSERT_TRUE(png.ok()) << png.error();
    auto decoded = decode_image(*png);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->width, 2);
    EXPECT_EQ(decoded->height, 1);
    // PNG is lossless, so all eight bytes of the two RGBA pixels must come back unchanged.
    EXPECT_EQ(decoded->pixels, image.pixels);

    std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    EXPECT_FALSE(decode_image(junk).ok());
    std::vector<std::uint8_t> bad_webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 1, 2};
    // The signature alone marks the bytes as WebP, so the failure is reported with that format's
    // own message.
    auto webp = decode_image(bad_webp);
    ASSERT_FALSE(webp.ok());
    EXPECT_EQ(webp.error(), "The WebP image could not be decoded");
    // A BMP two pixels wide and zero high: the decoder accepts it, with no pixels.
    std::vector<std::uint8_t> no_rows = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                                         0,   0,   0,  0, 1, 0, 24, 0};
    no_rows.resize(58);
    auto empty = decode_image(no_rows);
    // Decoding succeeds here, so the missing pixels need a check of their own to become an error.
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "The image has no pixels");
    EXPECT_FALSE(encode_png(RgbaImage{}).ok());
    // A JPEG whose first Huffman table holds more than 256 codes.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    // Sixteen counts of 0x11, which is 17, make 272 codes, more than the 256 a table may hold.
    jpeg.insert(jpeg.end(), 16, 0x11);
    const auto tables = decode_image(jpeg);
    ASSERT_FALSE(tables.ok());
    EXPECT_EQ(tables.error(), "The image could not be decoded: bad DHT header");
}

}  // namespace
}  // namespace vantoril::ui
