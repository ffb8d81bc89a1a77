// The "Voice dictation" window's texts drawn at the sizes the window gives them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "features/dictation/dictation_ui.h"
#include "features/dictation/service.h"
#include "features/dictation/view/dictation_button.h"
#include "ui/painters_headless.h"
#include "ui/color.h"

namespace vantoril::dictation::view {
namespace {

class VoiceSettingsHeadless : public ui::testing::HeadlessPainters {};

// True when the window's painter drew `glyph` of the font baked at `size`, in `colour`.
bool drew_glyph_at_size(const ImDrawList& painter, const ui::Fonts& fonts, char32_t glyph, float size,
                        std::uint32_t colour) {
    const ImFontGlyph* g = fonts.font(ui::FontFamily::Proportional, size)->FindGlyph(static_cast<ImWchar>(glyph));
    if (!g) return false;
    const ImU32 c = ui::to_toolkit_color(ui::Color32::rgb(colour));
    for (const ImDrawVert& v : painter.VtxBuffer)
        if (v.col == c && v.uv.x == g->U0 && v.uv.y == g->V0) return true;
    return false;
}

// The control's menu offers "Cancel dictation" only while a job is active.
TEST_F(VoiceSettingsHeadless, DictationMenuCancelOnlyWhileActive) {
    DictationUi ui(std::make_shared<DictationService>());
    const struct {
        const char* phase;
        bool cancel;
    } cases[] = {{"preparing", true}, {"recording", true},  {"uploading", true}, {"verifying", true},
                 {"transcribing", true}, {"installing", true}, {"ready", false}, {"error", false},
                 {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        std::string text;
        bool cancelled = true;
        run_frame([&](ImDrawList&) {
            ImGui::LogToBuffer();
            cancelled = draw_dictation_menu(ui, c.phase);
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        EXPECT_FALSE(cancelled);
        EXPECT_NE(text.find("Voice settings"), std::string::npos);
        EXPECT_EQ(text.find("Cancel dictation") != std::string::npos, c.cancel);
    }
    EXPECT_FALSE(ui.settings_open);
}

TEST_F(VoiceSettingsHeadless, HeadingLineAndBackendLabelHaveTheirSizes) {
    // The window's body font, as the theme sets it.
    ImGui::GetIO().FontDefault = fonts_.font(fonts_.text_style(ui::TextStyle::Body));
    DictationUi ui(std::make_shared<DictationService>());
    ui.settings_open = true;
    struct Case {
        const char* what;
        char32_t glyph;
        float size;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"the VOICE DICTATION heading", U'V', 10.5f, 0x00EDFF},
        {"the line under it", U'D', 12.0f, 0xD4D4DA},
        {"the backend label", U'B', 11.0f, 0xA0A0AA},
    };
    run_frame([&](ImDrawList&) {
        draw_voice_settings_window(*frame_, ui);
        ImGuiWindow* window = ImGui::FindWindowByName("Voice dictation###voice-dictation-settings");
        ASSERT_NE(window, nullptr);
        for (const Case& c : cases)
            EXPECT_TRUE(drew_glyph_at_size(*window->DrawList, fonts_, c.glyph, c.size, c.colour)) << c.what;
    });
    EXPECT_TRUE(ui.settings_open);
}

// The push-to-talk row: an 84-point key combo, then "Ctrl", "Shift" and "Alt";
// a click on one box changes only its own flag.
TEST_F(VoiceSettingsHeadless, EachModifierBoxChangesOnlyItsOwnFlag) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured inside a frame, with the font the row is drawn in.
    float frame_height = 0.0f;
    std::map<std::string, float> text_width;
    run_frame([&](ImDrawList&) {
        frame_height = ImGui::GetFrameHeight();
        for (const char* label : {"Ctrl", "Shift", "Alt"}) text_width[label] = ImGui::CalcTextSize(label).x;
    });
    const auto box_width = [&](const char* label) {
        return frame_height + style.ItemInnerSpacing.x + text_width[label];
    };
    struct Case {
        const char* label;
        int flag;  // 0 Ctrl, 1 Shift, 2 Alt
    };
    for (const Case& c : {Case{"Ctrl", 0}, Case{"Shift", 1}, Case{"Alt", 2}}) {
        SCOPED_TRACE(c.label);
        std::string key = "F11";  // not one of the five: kept as it is
        bool flags[3] = {false, true, false};
        // Boxes start after the combo and one spacing; each the next after its neighbour.
        float x = ui::testing::kOrigin + 84.0f + style.ItemSpacing.x;
        for (const char* before : {"Ctrl", "Shift", "Alt"}) {
            if (std::string_view(before) == c.label) break;
            x += box_width(before) + style.ItemSpacing.x;
        }
        const ImVec2 at(x + frame_height / 2, ui::testing::kOrigin + frame_height / 2);
        const auto row = [&](ImDrawList&) { draw_push_key_row(key, flags[0], flags[1], flags[2]); };
        run_frame(row, at, false);
        run_frame(row, at, true);
        run_frame(row, at, false);
        bool want[3] = {false, true, false};
        want[c.flag] = !want[c.flag];
        EXPECT_EQ(flags[0], want[0]);
        EXPECT_EQ(flags[1], want[1]);
        EXPECT_EQ(flags[2], want[2]);
        EXPECT_EQ(key, "F11");
    }
}


// The choosers' faces: streaming only for "streaming-en", the q8_0 model by its short name.
TEST(VoiceSettingsFaces, EngineAndModelFaces) {
    const std::pair<const char*, const char*> engines[] = {{"streaming-en", "Live streaming · English"},
                                                           {"whisper", "Whisper · multilingual"},
                                                           {"streaming", "Whisper · multilingual"},
                                                           {"", "Whisper · multilingual"}};
    for (const auto& [engine, face] : engines) EXPECT_EQ(engine_face(engine), face) << engine;
    const std::pair<const char*, const char*> models[] = {
        {"large-v3-turbo-q8_0", "large-v3-turbo"}, {"small", "small"}, {"large-v3-turbo", "large-v3-turbo"}};
    for (const auto& [model, face] : models) EXPECT_EQ(model_face(model), face) << model;
}

// The transcription grid has a "Model" row only for Whisper; switching the
// engine keeps the model, and empty inputs stay empty.
TEST_F(VoiceSettingsHeadless, TheModelRowIsWhispersOnly) {
    struct Case {
        const char* engine;
        int rows;
    };
    for (const Case& c : {Case{"whisper", 4}, Case{"streaming-en", 3}, Case{"other", 3}}) {
        SCOPED_TRACE(c.engine);
        Preferences values;
        values.engine = c.engine;
        values.model = "large-v3-turbo-q8_0";
        int rows = -1;
        int input_rows = -1;
        run_frame([&](ImDrawList&) {
            if (ImGui::BeginTable("grid", 2)) {
                draw_speech_recognition_rows(values);
                rows = ImGui::GetCurrentTable()->CurrentRow + 1;
                ImGui::EndTable();
            }
            if (ImGui::BeginTable("input", 2)) {
                draw_dictation_enable_rows(values);
                input_rows = ImGui::GetCurrentTable()->CurrentRow + 1;
                ImGui::EndTable();
            }
        });
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(input_rows, 2);
        EXPECT_EQ(values.engine, c.engine);
        EXPECT_EQ(values.model, "large-v3-turbo-q8_0");
        EXPECT_TRUE(values.language.empty());
        EXPECT_TRUE(values.device.empty());
    }
}

// The whole window on a display tall enough to show every row; a button of
// the window is pressed as a keyboard activation would press it.
class VoiceWindowHeadless : public VoiceSettingsHeadless {
protected:
    static constexpr const char* kWindow = "Voice dictation###voice-dictation-settings";
    void SetUp() override {
        VoiceSettingsHeadless::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1000, 1600);
        service->loaded.store(true);
        open_voice_settings(ui);
        for (int i = 0; i < 3; ++i) draw();  // the window has fitted its rows
    }
    void TearDown() override {
        std::optional<DictationCommand> command;
        while (service->queue->receive_for(std::chrono::milliseconds(0), command) == CommandQueue::Wait::Command)
            command.reset();
        ui.session.reset();
        VoiceSettingsHeadless::TearDown();
    }
    void draw() {
        run_frame([&](ImDrawList&) {
            draw_voice_settings_window(*frame_, ui);
            if (ImGuiWindow* w = ImGui::FindWindowByName(kWindow)) error_marks = ui::testing::bounds_of(*w->DrawList, kError).count;
        });
    }
    void press(const char* label) {
        run_frame([&](ImDrawList&) {
            draw_voice_settings_window(*frame_, ui);
            ImGuiWindow* w = ImGui::FindWindowByName(kWindow);
            ASSERT_NE(w, nullptr);
            ImGui::ActivateItem(w->GetID(label));
        });
        draw();  // pressed in this frame
        draw();  // and shown in this one
    }
    std::optional<std::string> queued_install() {
        std::optional<DictationCommand> command;
        if (service->queue->receive_for(std::chrono::milliseconds(0), command) != CommandQueue::Wait::Command)
            return std::nullopt;
        const auto* job = std::get_if<InstallJob>(&command->job);
        return job ? std::optional(job->model) : std::nullopt;
    }
    static constexpr ui::Color32 kError = ui::Color32::rgb(0xFF8080);
    std::shared_ptr<DictationService> service = std::make_shared<DictationService>();
    DictationUi ui{service};
    int error_marks = 0;
};

// Saving applies a valid working copy and keeps the window open; a copy that
// fails its check, or a service still loading, applies nothing and shows why
// beside the button.
TEST_F(VoiceWindowHeadless, SaveAppliesAValidCopyOrShowsWhyNot) {
    struct Case {
        const char* name;
        int silence;
        bool loaded;
        std::string error;
    };
    const Case cases[] = {
        {"valid", 9, true, ""},
        {"silence out of range", 17, true, "Silence wait must be 3 to 16 seconds"},
        {"still loading", 9, false, "Voice settings are still loading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->preferences.silence_seconds = 5;
        service->loaded.store(c.loaded);
        open_voice_settings(ui);
        ui.settings_draft->silence_seconds = static_cast<std::uint8_t>(c.silence);
        press("Save voice preferences");
        EXPECT_EQ(ui.error, c.error);
        EXPECT_EQ(service->preferences.silence_seconds, c.error.empty() ? c.silence : 5);
        EXPECT_EQ(error_marks > 0, !c.error.empty()) << "the refusal in #FF8080";
        EXPECT_TRUE(ui.settings_open);
        ASSERT_TRUE(ui.settings_draft);
        EXPECT_EQ(ui.settings_draft->silence_seconds, c.silence) << "the edited copy is kept";
    }
}

// The install button applies the copy first, then installs Whisper's chosen
// model or, for the streaming engine, the streaming model.
TEST_F(VoiceWindowHeadless, InstallAppliesTheCopyThenInstallsItsModel) {
    struct Case {
        const char* name;
        const char* engine;
        int silence;
        std::optional<std::string> installed;
        std::string error;
    };
    const Case cases[] = {
        {"whisper", "whisper", 8, "small", ""},
        {"streaming", "streaming-en", 8, "streaming-en", ""},
        {"invalid copy", "whisper", 2, std::nullopt, "Silence wait must be 3 to 16 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.session.reset();
        ui.settings_draft->engine = c.engine;
        ui.settings_draft->model = "small";
        ui.settings_draft->silence_seconds = static_cast<std::uint8_t>(c.silence);
        press("Install / reinstall selected model");
        EXPECT_EQ(ui.error, c.error);
        EXPECT_EQ(queued_install(), c.installed);
        EXPECT_EQ(ui.session != nullptr, c.installed.has_value());
        if (c.installed) EXPECT_EQ(service->preferences.engine, c.engine) << "the copy was applied";
    }
}

// A running installation offers "Cancel download"; once cancelled, its state
// word stays in the window.
TEST_F(VoiceWindowHeadless, CancellingTheDownloadLeavesItsStateWord) {
    press("Install / reinstall selected model");
    ASSERT_TRUE(ui.session);
    ASSERT_TRUE(is_dictation_activity_state(session_status_snapshot(*ui.session).state));
    press("Cancel download");
    EXPECT_EQ(session_status_snapshot(*ui.session).state, "cancelled");
}

// Closing without saving applies nothing; opening again starts from the
// current preferences.
TEST_F(VoiceWindowHeadless, CloseDropsUnsavedEditsAtTheNextOpening) {
    service->preferences.language = "pt";
    open_voice_settings(ui);
    ui.settings_draft->language = "ja";
    press("#CLOSE");
    EXPECT_FALSE(ui.settings_open);
    EXPECT_EQ(service->preferences.language, "pt");
    ASSERT_TRUE(ui.settings_draft);
    EXPECT_EQ(ui.settings_draft->language, "ja") << "kept until the next opening";
    open_voice_settings(ui);
    EXPECT_EQ(ui.settings_draft->language, "pt");
}

// The push-to-talk key list: five entries in order, the setting's own one
// selected (none for any other text), and a chosen entry becoming the setting.
TEST_F(VoiceSettingsHeadless, PushKeyChoicesSelectTheSettingsKeyAndTakeAChoice) {
    const char* const keys[] = {"F6", "F7", "F8", "F9", "F10"};
    ImVec2 start;
    float pitch = 0, line = 0;
    // The entry drawn in the header fill: its place in the list, or none.
    auto selected_entry = [&](const std::string& setting) {
        std::string key = setting, text;
        std::optional<int> entry;
        run_frame([&](ImDrawList& painter) {
            start = ImGui::GetCursorScreenPos();
            line = ImGui::GetTextLineHeight();
            pitch = ImGui::GetTextLineHeightWithSpacing();
            ImGui::LogToBuffer();
            push_key_choices(key);
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
            // By the fill's top edge.
            std::optional<float> top;
            for (const ImDrawVert& v : painter.VtxBuffer)
                if (v.col == header) top = std::min(top.value_or(v.pos.y), v.pos.y);
            if (top) entry = static_cast<int>(std::lround((*top - start.y) / pitch));
        });
        EXPECT_EQ(text.find("F6"), 0u) << text;
        std::size_t at = 0;
        for (const char* k : keys) {
            const std::size_t found = text.find(k, at);
            EXPECT_NE(found, std::string::npos) << k;
            at = found;
        }
        EXPECT_EQ(key, setting) << "drawing alone changes nothing";
        return entry;
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(selected_entry(keys[i]), i) << keys[i];
    for (const char* other : {"F11", "", "f8", "Ctrl+F8"}) EXPECT_EQ(selected_entry(other), std::nullopt) << other;

    // A press and release on the third entry.
    std::string key = "F11";
    const ImVec2 at(start.x + 5, start.y + 2 * pitch + line / 2);
    for (bool down : {false, true, false})
        run_frame([&](ImDrawList&) { push_key_choices(key); }, at, down);
    EXPECT_EQ(key, "F8");
}

}  // namespace
}  // namespace vantoril::dictation::view
