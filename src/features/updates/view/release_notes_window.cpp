#include "features/updates/view/release_notes_window.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::window::view {
namespace {

const ImVec4 kAccent{0x00 / 255.0f, 0xED / 255.0f, 0xFF / 255.0f, 1.0f};
const ImVec4 kMuted{0xA0 / 255.0f, 0xA0 / 255.0f, 0xAA / 255.0f, 1.0f};

void styled(ui::Frame& frame, ui::TextStyle style, std::string_view text, const ImVec4* color = nullptr) {
    ImFont* font = frame.fonts().font(frame.fonts().text_style(style));
    if (font) ImGui::PushFont(font);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

void draw_release_heading(ui::Frame& frame, const Release& release) {
    styled(frame, ui::TextStyle::Heading, "Polvane " + std::string(release.version));
    if (release.version == kCurrentReleaseVersion) {
        ImGui::SameLine();
        styled(frame, ui::TextStyle::Small, "this version", &kAccent);
    }
    ImGui::SameLine();
    styled(frame, ui::TextStyle::Small, release.date, &kMuted);
}

void draw_release_note_line(std::string_view note) {
    ImGui::TextUnformatted("\xE2\x80\xA2");
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(note.data(), note.data() + note.size());
    ImGui::PopTextWrapPos();
}

void draw_release_notes_buttons(ui::Frame& frame, ReleaseNotesActions& actions, bool showing_all) {
    if (ImGui::Button(std::string(kGotIt).c_str())) actions.got_it = true;
    if (!showing_all) {
        ImGui::SameLine();
        if (ImGui::Button(std::string(kShowAllReleases).c_str())) actions.show_all = true;
    }
    ImGui::SameLine();
    styled(frame, ui::TextStyle::Small, "Reopen any time from the sidebar entry \"What's new\".", &kMuted);
}

// The body: each release's heading and notes, then the buttons.
void draw_release_notes(ui::Frame& frame, std::span<const Release* const> releases, ReleaseNotesActions& actions,
                        bool showing_all) {
    if (releases.empty()) ImGui::TextUnformatted(kNoReleaseNotes.data(), kNoReleaseNotes.data() + kNoReleaseNotes.size());
    for (std::size_t i = 0; i < releases.size(); ++i) {
        if (i > 0) {
            ImGui::Dummy(ImVec2(0.0f, 10.0f));
            ImGui::Separator();
        }
        draw_release_heading(frame, *releases[i]);
        for (std::string_view note : releases[i]->notes) draw_release_note_line(note);
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    draw_release_notes_buttons(frame, actions, showing_all);
}

}  // namespace

ReleaseNotesActions draw_release_notes_window(ui::Frame& frame, ui::Rect screen, const ReleaseNotesModel& model) {
    frame.begin_widgets();
    ReleaseNotesActions actions;
    ImGui::SetNextWindowPos(ImVec2(screen.center().x, screen.center().y), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kReleaseNotesWidth, 0.0f),
                                        ImVec2(kReleaseNotesWidth, 0.8f * (screen.bottom - screen.top)));
    bool open = true;
    // The title changes with the list; the window keeps one identity.
    const std::string title = model.title + "###release-notes";
    // With nothing to list there is nothing to scroll: the toolkit would
    // still set a scroll bar beside the line and the buttons.
    const ImGuiWindowFlags scroll = model.releases.empty() ? ImGuiWindowFlags_NoScrollbar : 0;
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | scroll)) {
        // The window fits its list a frame after the list changes: draw those
        // frames at once, not at the next input.
        std::size_t& shown = frame.memory().get_or_insert<std::size_t>(ImGui::GetID("##shown"), 0);
        int& refits = frame.memory().get_or_insert<int>(ImGui::GetID("##refits"), 0);
        if (shown != model.releases.size() + 1) {
            shown = model.releases.size() + 1;
            refits = 3;
        }
        if (refits > 0) {
            --refits;
            frame.repaint().request_now();
        }
        // The window grows when every release is listed, and the main window
        // may shrink under it; once it would run past the main window's edge
        // it is centred again on that axis.
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        ImVec2 kept = pos;
        if (pos.y + size.y > screen.bottom || pos.y < screen.top)
            kept.y = std::max(screen.center().y - size.y * 0.5f, screen.top);
        if (pos.x + size.x > screen.right || pos.x < screen.left)
            kept.x = std::max(screen.center().x - size.x * 0.5f, screen.left);
        if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
        draw_release_notes(frame, model.releases, actions, model.showing_all);
    }
    ImGui::End();
    actions.closed = !open;
    return actions;
}

}  // namespace vantoril::window::view
