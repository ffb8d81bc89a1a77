/*
 * Runs a workspace's plugins inside the frame loop and draws what they return. register_plugins
 * hooks one PluginsService into the registry: frame_step does the upkeep, and the page callbacks
 * draw the plugin tab and the plugins page. Both sides share host_, which holds the processes and
 * terminals, and the stored settings, so a change made while drawing is picked up by the next
 * frame step. A launch must pass plugin_may_start before draw_panel opens a session for it; until
 * then the tab shows a consent card and the strip a notice, and both lead to approve().
 */
#include "features/plugins/view/plugins_feature.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/actions.h"
#include "core/central_views.h"
#include "core/notices.h"
#include "core/plugin_environment.h"
#include "core/view_tabs.h"
#include "desks/terminal_keys.h"
#include "features/plugins/page_engine_helper.h"
#include "features/plugins/page_messages.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/plugin_requests.h"
#include "features/plugins/view/page_tab_view.h"
#include "features/plugins/view/plugin_panel_view.h"
#include "features/plugins/view/plugin_terminal_block.h"
#include "features/plugins/view/plugins_page_view.h"
#include "providers/wsl_path.h"
#include "storage/profile.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;
using plugins::PluginKey;
using plugins::PluginProcess;

// Shared by the consent card's heading and the strip notice, so that both requests for the same
// approval look alike.
constexpr ui::Color32 kConsentAccent = ui::WARN_AMBER;
// The action name that marks a prompt button. A request with this action goes to an agent first;
// other actions go straight on to the plugin.
constexpr std::string_view kPromptAction = "polvane:prompt";

// Points into the settings' own vector, so the result holds only until workspaces are added or
// removed. The index is checked because the selection may lie outside the list, for example when
// there are no workspaces.
storage::Workspace* selected_workspace(const PluginsContext& c) {
    const std::size_t index = window::selected_workspace_index(*c.window, *c.settings);
    return index < c.settings->workspaces.size() ? &c.settings->workspaces[index] : nullptr;
}

// Looks a plugin up by ids instead of position, since ids taken from a notice or a page request
// may outlive the entry they name. `owner` is written only on a hit; callers start it at null.
storage::WorkspacePlugin* find_plugin(storage::Settings& settings, std::uint64_t workspace, std::uint64_t plugin,
                                      storage::Workspace** owner = nullptr) {
    for (auto& w : settings.workspaces) {
        if (w.id.value() != workspace) continue;
        for (auto& p : w.plugins)
            if (p.id == plugin) {
                if (owner) *owner = &w;
                return &p;
            }
    }
    return nullptr;
}

// The launch the stored notice `key` asks about; none for another notice.
const window::PluginApprovalTarget* notice_target(const PluginsContext& c, std::string_view key) {
    // The returned pointer reaches into the stored notice, so it is good only while that notice
    // stays in the list. A null window gives the same answer as an unknown key.
    const window::Notice* notice = c.window ? c.window->notices.find(key) : nullptr;
    return notice && notice->plugin_approval ? &*notice->plugin_approval : nullptr;
}

// Joins the launch into one line for the notice body. Command "npx" with the arguments "-y" and
// "srv" and a variable TOKEN gives "npx -y srv · variables: TOKEN"; the values are left out so
// that they do not show in the strip.
std::string launch_line(const storage::PluginServer& server) {
    std::string line = server.command;
    for (const auto& arg : server.args) line += " " + arg;
    if (!server.env.empty()) {
        line += " · variables:";
        for (const auto& [name, value] : server.env) line += " " + name;
    }
    return line;
}

void mono_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(ui::TEXT)));
    // Wrap position 0 wraps at the right edge of the window's content, so a long argument stays
    // readable in full instead of being cut off.
    ImGui::PushTextWrapPos(0.0f);
    // Takes both ends of the view, so the text needs no closing zero, and a percent sign in a
    // command is drawn as it is, not read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void muted_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(ui::TEXT_MUTED)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The consent card: the one button that approves, beside the line that asks,
// then the exact launch it approves.
bool draw_consent(const storage::WorkspacePlugin& plugin) {
    // The card lists this summary, taken from the same stored server entry that approve() later
    // approves.
    const plugins::LaunchSummary launch = plugins::summarize_plugin_launch(plugin.server);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(kConsentAccent)));
    ImGui::TextUnformatted(std::string(kConsentHeading).c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // The click is only reported. The caller approves after it has closed its child window, so
    // settings do not change halfway through the card.
    const bool clicked = ImGui::Button(std::string(kApproveLaunchLabel).c_str());
    // The text goes through "%s" because SetTooltip reads its first argument as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kApproveLaunchHover).c_str());
    ImGui::Spacing();
    muted_text("\"" + plugin.server.name +
               "\" was set by an agent, by a tab file of the project or by its .mcp.json. Nothing "
               "of it runs until you approve "
               "exactly this command, these arguments and these variables (their "
               "values are not shown).");
    ImGui::Spacing();
    muted_text("Command");
    ImGui::Indent();
    mono_text(launch.command);
    ImGui::Unindent();
    // An empty list is stated in words, so that the person can tell "none" from a list that failed
    // to show.
    muted_text(launch.args.empty() ? "Arguments: none" : "Arguments");
    ImGui::Indent();
    for (const auto& arg : launch.args) mono_text(arg);
    ImGui::Unindent();
    muted_text(launch.env_names.empty() ? "Environment variables: none" : "Environment variables");
    ImGui::Indent();
    for (const auto& name : launch.env_names) mono_text(name);
    ImGui::Unindent();
    return clicked;
}

}  // namespace

// With prefix P, workspace 3, plugin 7 and digest "ab12" the key is P + "3/7/ab12". Because the
// digest is part of it, a changed launch gets a new key, and having dismissed the old question
// does not silence the new one.
std::string plugin_approval_notice_key(std::uint64_t workspace, std::uint64_t plugin, std::string_view digest) {
    return std::string(window::kPluginApprovalNoticePrefix) + std::to_string(workspace) + "/" + std::to_string(plugin) +
           "/" + std::string(digest);
}

window::Notice plugin_approval_notice(const plugins::WaitingPlugin& waiting, const storage::PluginServer& server) {
    window::Notice notice;
    notice.key = plugin_approval_notice_key(waiting.workspace, waiting.plugin, waiting.digest);
    notice.kind = window::NoticeKind::Question;
    window::RequestNoticeSource source;
    // The first text of each pair is the option's id, the second its label. Showing the tab and
    // approving are separate choices.
    source.options = {{"show", "Review"}, {"approve", "Approve"}};
    notice.source = std::move(source);
    notice.title = waiting.name + std::string(kPluginStripNoticeTitle);
    notice.body = launch_line(server);
    notice.icon = "!";
    notice.accent = kConsentAccent;
    notice.owner = waiting.workspace;
    // Keeps the digest the person was shown; approve_from_notice compares it with the stored
    // launch before it approves.
    notice.plugin_approval = window::PluginApprovalTarget{waiting.workspace, waiting.plugin, waiting.digest};
    return notice;
}

// Runs in the destructor body, so host_ and the other members still exist while the plugins stop.
PluginsService::~PluginsService() { plugins::stop_all_plugins(host_, std::chrono::seconds(3)); }

// A failed save does not undo anything: the change stays in memory and the status line gets the
// prefix with the error. A success leaves the status text alone.
void PluginsService::save(const PluginsContext& c, std::string_view failure_prefix) {
    if (!c.save) return;
    if (auto saved = c.save(*c.settings); !saved && c.status) *c.status = std::string(failure_prefix) + saved.error();
}

// Works from the workspace list alone, so it can be repeated at no risk of double work when
// nothing changed; frame_step calls it each time it runs.
void PluginsService::refresh_plugin_views(const std::vector<storage::Workspace>& workspaces) {
    plugins::refresh_plugin_views(host_, workspaces);
    if (pages_) pages_->close_workspace_plugin_pages(workspaces);
}

// The order matters: answers are taken first, so the tool lists they carry can be stored in the
// same frame; then entries that no longer fit the settings go; then the selected workspace is
// synced; notices come last and see the settings as the earlier steps left them.
void PluginsService::frame_step(ui::Frame& frame, const PluginsContext& c) {
    if (!c.settings || !c.window) return;
    // The tab files were read at start-up; the views follow what they added.
    if (!first_frame_done_) {
        first_frame_done_ = true;
        refresh_plugin_views(c.settings->workspaces);
    }
    std::vector<storage::Workspace>& workspaces = c.settings->workspaces;
    // One time for the whole step, so polling and the question of further frames judge by the same
    // moment.
    const auto now = plugins::PluginClock::now();

    if (plugins::poll_plugin_processes(host_.processes(), now)) frame.repaint().request_now();
    // Saves only when a reported tool list was really stored; otherwise the settings would be
    // written on each frame.
    if (plugins::store_reported_plugin_tools(host_, workspaces)) save(c, plugins::kSavePluginToolsFailedPrefix);
    // A plugin removed, disabled or launched otherwise loses its process and
    // terminals at once.
    refresh_plugin_views(workspaces);
    if (pages_) {
        // The callback serves a page that asks for an action. It gives back the text the page gets
        // as its answer, either the refusal or the confirmation. The process is looked up after
        // the prompt has been sent, since it may be gone by then, and without a follow-up action
        // it gets an empty request, as a refresh does.
        plugins::PageMessageContext pages{*pages_, host_.processes(), workspaces,
                                          [this, &c](PluginKey key, const plugins::PanelRequest& request) {
                                              auto next = run_panel_prompt_action(c, key, request);
                                              if (!next) return next.error();
                                              if (PluginProcess* process = plugins::find_plugin_process(
                                                      host_.processes(), key.workspace, key.plugin))
                                                  plugins::request_plugin_panel_view(
                                                      *process, next->value_or(plugins::PanelRequest{}));
                                              return std::string("The prompt was sent");
                                          }};
        if (plugins::handle_plugin_page_messages(pages)) frame.repaint().request_now();
    }

    const std::size_t selected = window::selected_workspace_index(*c.window, *c.settings);
    if (selected < workspaces.size()) {
        auto launches = plugins::collect_enabled_plugin_launch_specs(workspaces[selected]);
        // Syncs only when another workspace is selected or its enabled launches differ from the
        // last ones synced. synced_workspace_ starts empty, which differs from any index, so the
        // first pass with a valid selection syncs. approve() calls the sync itself and does not
        // rely on this comparison.
        if (synced_workspace_ != selected || launches != synced_launches_) {
            synced_workspace_ = selected;
            synced_launches_ = std::move(launches);
            plugins::sync_workspace_plugin_processes(host_.processes(), workspaces[selected]);
        }
    }
    plugins::poll_plugin_terminals(host_.terminals);
    // Frames are drawn on request, so outstanding plugin work has to ask for the next one;
    // otherwise its answer would wait until something else caused a frame.
    if (plugins::plugin_work_wants_frames(host_, now)) frame.repaint().request_after(100ms);
    keep_approval_notices(c);
}

// Brings the strip in line with the plugins now waiting: missing questions are pushed, and
// questions this service pushed that are no longer wanted are withdrawn. If a launch changes from
// digest A to B, the key with A is taken down and one with B is pushed in the same call.
void PluginsService::keep_approval_notices(const PluginsContext& c) {
    std::set<std::string> wanted;
    for (const plugins::WaitingPlugin& waiting : plugins::plugins_waiting_for_approval(c.settings->workspaces)) {
        const std::string key = plugin_approval_notice_key(waiting.workspace, waiting.plugin, waiting.digest);
        // Noted before the checks below, so a question that is already shown or was dismissed
        // still counts as wanted and the second loop leaves it alone.
        wanted.insert(key);
        // A question the person dismissed is not pushed again for the same launch.
        if (c.window->notices.find(key) || c.window->notices.is_dismissed(key)) continue;
        const storage::WorkspacePlugin* plugin = find_plugin(*c.settings, waiting.workspace, waiting.plugin);
        if (!plugin) continue;
        c.window->notices.push(plugin_approval_notice(waiting, plugin->server));
        approval_notices_.insert(key);
    }
    // approval_notices_ holds only keys pushed here, so notices from other sources are not
    // touched. The iterator is taken from erase, because the erased one is no longer valid.
    for (auto it = approval_notices_.begin(); it != approval_notices_.end();) {
        if (wanted.count(*it)) {
            ++it;
            continue;
        }
        c.window->notices.dismiss(*it);
        it = approval_notices_.erase(it);
    }
}

// Approves whatever launch is stored now and compares no digest. A caller that acts on something
// shown earlier must make that comparison first, as approve_from_notice does.
void PluginsService::approve(const PluginsContext& c, std::uint64_t workspace_id, std::uint64_t plugin_id) {
    storage::Workspace* workspace = nullptr;
    storage::WorkspacePlugin* plugin = find_plugin(*c.settings, workspace_id, plugin_id, &workspace);
    // A plugin that may already start is left alone, so a second click neither saves nor syncs
    // again.
    if (!plugin || plugins::plugin_may_start(*plugin)) return;
    plugins::approve_plugin_launch(*plugin);
    // Saved before the sync. If saving fails, the status says so, but the approval holds in memory
    // and the plugin still starts.
    save(c, "Could not save the plugin's approval: ");
    // Its tools reach agents again; its tab starts it when shown.
    if (workspace && plugin->enabled && !plugin->private_ && !plugin->server.command.empty())
        plugins::sync_workspace_plugin_processes(host_.processes(), *workspace);
}

// A key without an approval target counts as success, because there is nothing to approve and
// nothing to report. The notice is not removed here; keep_approval_notices takes it down once the
// plugin is no longer listed as waiting.
Result<void> PluginsService::approve_from_notice(const PluginsContext& c, std::string_view key) {
    const window::PluginApprovalTarget* target = notice_target(c, key);
    if (!target) return {};
    const storage::WorkspacePlugin* plugin = find_plugin(*c.settings, target->workspace, target->plugin);
    // The notice may outlast its plugin until the next frame step, so a missing plugin is a
    // refusal with a reason.
    if (!plugin) return fail(FailureCode::not_found, "The plugin is no longer in this workspace");
    // Only the launch the notice showed is approved.
    if (plugins::plugin_launch_digest(plugin->server) != target->digest) return fail(std::string(kLaunchChangedText));
    approve(c, target->workspace, target->plugin);
    return {};
}

// Does nothing for a plugin that is disabled or has no panel, since draw_plugin_tab would send
// such a tab straight back to the campus.
void PluginsService::show_tab_of_notice(const PluginsContext& c, std::string_view key) {
    const window::PluginApprovalTarget* target = notice_target(c, key);
    if (!target) return;
    for (const auto& workspace : c.settings->workspaces) {
        if (workspace.id.value() != target->workspace) continue;
        for (const storage::WorkspacePlugin& plugin : workspace.plugins)
            if (plugin.id == target->plugin && plugin.enabled && plugin.panel) {
                // Both calls are needed: draw_plugin_tab looks the central view up among the
                // selected workspace's plugins, so the tab of another workspace would not be
                // found.
                window::select_workspace(*c.window, workspace.id);
                window::choose_view(*c.window, window::plugin_tab_view(plugin.id));
            }
    }
}

// None also covers a plugin that runs but has not returned a view yet.
std::optional<std::string> PluginsService::panel_title(std::uint64_t workspace, std::uint64_t plugin) const {
    auto found = host_.processes().find(PluginKey{workspace, plugin});
    if (found == host_.processes().end() || !found->second->view) return std::nullopt;
    return found->second->view->title;
}

// Sends the frame's keys to the first focused plugin terminal that still runs, and to no second
// one. The early exits leave the keys alone when another view, a dialog or a selected agent or
// terminal has the keyboard.
void PluginsService::route_terminal_keys(ui::Frame& frame, const PluginsContext& c) {
    if (!c.settings || !c.window) return;
    if (!window::plugin_of_tab(c.window->central_view) || window::window_holds_keyboard(*c.window, c.keyboard_held) ||
        c.window->selected_agent || c.window->selected_terminal)
        return;
    for (auto& [key, entry] : host_.terminals) {
        // exit_text is set once the terminal's program has ended; such a terminal takes no more
        // input.
        if (!entry.focused || !entry.session || entry.session->exit_text) continue;
        terminal::TerminalProcess& process = *entry.session;
        // The screen carries the modes the program has switched on, and these decide how pasted
        // text and cursor keys are encoded. Without it nothing is sent.
        auto modes = terminal::clone_terminal_screen(process);
        if (!modes) return;
        terminal::TerminalSelection& selection = selections_[key];
        // A selection counts only with both ends set, so a mere click does not make the copy
        // shortcut act as a copy.
        const window::TerminalKeyInput input = window::encode_terminal_keys(
            frame.input(), modes->bracketed_paste, selection.has_anchor && selection.has_end);
        if (input.copy_requested && !selection.text.empty() && ImGui::GetCurrentContext())
            ImGui::SetClipboardText(selection.text.c_str());
        for (const std::string& chunk : input.chunks) {
            if (chunk.empty()) continue;
            // Typing jumps back to the live end of the output and drops the selection, so the
            // person sees what the input does.
            terminal::set_terminal_scrollback(process, 0);
            selection.clear();
            auto written = terminal::write_terminal_input(
                process, window::apply_application_cursor_keys(chunk, modes->application_cursor_keys));
            if (!written) {
                if (c.status) *c.status = written.error();
                // After a failed write the rest of the frame's input is dropped, so that the
                // program does not get a text with a piece missing.
                break;
            }
        }
        return;
    }
}

// Draws the tab the central view names. The position is worked out afresh on each call, because
// plugins may have been removed or reordered since the tab was chosen.
bool PluginsService::draw_plugin_tab(ui::Frame& frame, ui::Rect area, const PluginsContext& c) {
    // Without the toolkit (a window model alone) the frame shows the tab's empty state.
    if (!c.settings || !c.window || !ImGui::GetCurrentContext()) return false;
    storage::Workspace* workspace = selected_workspace(c);
    const auto position = workspace ? window::plugin_tab_position(*workspace, c.window->central_view)
                                    : std::optional<std::size_t>();
    if (!position || !workspace->plugins[*position].enabled || !workspace->plugins[*position].panel) {
        // Removed, disabled or without its panel: back to the campus.
        c.window->central_view = core::pages::kCampus;
        return false;
    }
    frame.begin_widgets();
    window::view::PanelWindow panel("##plugin-tab", area, ImVec2(18.0f, 14.0f));
    // Fills the whole area, including the padding the panel window keeps around its content.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom),
                                              ui::to_toolkit_color(ui::SURFACE_1));
    draw_panel(frame, area, c, *workspace, *position);
    return true;
}

bool PluginsService::draw_plugins_page_host(ui::Frame& frame, ui::Rect area, const PluginsContext& c) {
    if (!c.settings || !c.window || !ImGui::GetCurrentContext()) return false;
    const std::size_t index = window::selected_workspace_index(*c.window, *c.settings);
    if (index >= c.settings->workspaces.size()) return false;
    storage::Workspace& workspace = c.settings->workspaces[index];
    // Comes before the checks are polled, so that page_ is on the selected workspace when it puts
    // results into it.
    page_.show_workspace(workspace.id.value());
    if (page_.poll_checks(workspace)) save(c, "Could not save the plugins: ");
    // The checks run on their own threads and finish between frames; this keeps frames coming
    // until their results are taken.
    if (page_.checks_running()) frame.repaint().request_after(250ms);

    plugins::view::PluginsPageInput input;
    input.workspace = &workspace;
    input.page = &page_;
    input.form = &page_.form();
    if (auto wsl = providers::parse_wsl_unc_path(workspace.directory); wsl.ok() && *wsl)
        input.note = window::plugins_page_note((*wsl)->distribution);
    input.more_server_files = plugins::other_server_files_present(workspace.directory);
    // Uses the line above: other server files count as present here too, even when .mcp.json
    // itself is missing.
    input.mcp_json = plugins::mcp_json_present(workspace.directory) || input.more_server_files;
    for (const storage::WorkspacePlugin& plugin : workspace.plugins)
        if (auto listed = plugins::plugin_process_listing(host_.processes(), workspace.id.value(), plugin.id))
            input.listings.emplace(plugin.id, std::move(*listed));
    frame.begin_widgets();
    // Copied before the loop, because carry_out gets the whole settings and may change them while
    // requests are still being worked through.
    const std::uint64_t workspace_id = workspace.id.value();
    for (const plugins::PluginsPageRequest& request : plugins::view::draw_plugins_page(frame, area, input)) {
        const plugins::PluginsPageOutcome outcome = page_.carry_out(request, *c.settings, index);
        // The outcome is saved before an approval in the same outcome is handled; approve() then
        // looks the plugin up again by id and saves once more.
        if (outcome.save) save(c, "Could not save the plugins: ");
        if (outcome.approve) approve(c, workspace_id, *outcome.approve);
        if (outcome.rescan)
            page_.show_rescan(tab_rescan_ ? tab_rescan_(index)
                                          : Result<std::string>(fail("The tab files cannot be read here")));
        frame.repaint().request_now();
    }
    return true;
}

// Chooses one of five ways to show the plugin: its address as a web page, its address in a plain
// panel when there are no page tabs, the consent card, a page its process returned, or the drawn
// panel. The first two need no process, so they come before the approval check.
void PluginsService::draw_panel(ui::Frame& frame, ui::Rect area, const PluginsContext& c,
                                const storage::Workspace& workspace, std::size_t position) {
    const storage::WorkspacePlugin& plugin = workspace.plugins[position];
    const PluginKey key{workspace.id.value(), plugin.id};
    // Holds both ids, for example "plugin-panel/3/7", so that each plugin keeps its own scroll
    // position.
    const std::string scroll_id = "plugin-panel/" + std::to_string(workspace.id.value()) + "/" + std::to_string(plugin.id);

    if (plugin.server.command.empty() && pages_) {
        draw_page(frame, area, c, workspace, plugin, plugins::PageTarget{plugins::PageTarget::Kind::Url, plugin.url},
                  nullptr);
        return;
    }
    if (plugin.server.command.empty()) {
        // A page plugin: its address, shown in a browser.
        plugins::View page;
        page.title = plugin.server.name;
        page.url = plugin.url;
        // Stands in for the form state a process would keep; a plugin without a command has no
        // form to remember.
        plugins::view::FormValues none;
        ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
        (void)plugins::view::draw_plugin_panel(frame, {plugin.server.name, {}, &page, false}, none, {});
        ImGui::EndChild();
        return;
    }
    // The gate in front of any start from the tab: it has to stay above open_plugin_panel_session,
    // which takes the launch and the folder to run it in.
    if (!plugins::plugin_may_start(plugin)) {
        ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
        const bool approve_clicked = draw_consent(plugin);
        ImGui::EndChild();
        if (approve_clicked) approve(c, workspace.id.value(), plugin.id);
        return;
    }

    const auto now = plugins::PluginClock::now();
    PluginProcess& process = plugins::open_plugin_panel_session(host_.processes(), workspace.id.value(), plugin.id,
                                                                plugin.server, workspace.directory, now);
    // Renewed on each frame the tab is drawn, so it tells when the plugin was last on screen.
    process.shown_at = now;

    // A plugin whose view is a page shows it in the tab.
    if (pages_ && process.view && (!process.view->html.empty() || !process.view->url.empty())) {
        // HTML wins when the view carries both HTML and an address.
        plugins::PageTarget target = process.view->html.empty()
                                         ? plugins::PageTarget{plugins::PageTarget::Kind::Url, process.view->url}
                                         : plugins::PageTarget{plugins::PageTarget::Kind::Html, process.view->html};
        draw_page(frame, area, c, workspace, plugin, std::move(target), &process);
        return;
    }
    const bool ended = plugins::plugin_worker_ended(process);
    // A plugin that returned an error before its first view offers Retry, and so does one whose
    // worker ended. An error beside a view that is already there does not, as long as the worker
    // lives.
    const bool show_retry = (!process.view && !process.busy && !process.error.empty()) || ended;
    const std::string error = plugins::panel_error_text(process.error, ended);

    // Terminal blocks run on the host's terminals; the names drawn this frame
    // stay.
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> drawn;
    // A copy, so the folder stays the same for the blocks whatever happens to the process entry.
    const std::filesystem::path folder = process.folder;
    plugins::view::TerminalBlockContext blocks{host_.terminals, selections_, key.workspace, key.plugin, folder, drawn};
    // Captures by reference and is used only within the draw call below, while `blocks` and
    // `drawn` are alive.
    plugins::view::TerminalDrawer terminals = [&](ui::Frame& f, const plugins::TerminalBlock& block, float height) {
        plugins::view::draw_plugin_terminal_block(f, blocks, block.id, block.command, block.args, height);
    };

    plugins::view::PanelDrawState state;
    state.label = plugin.server.name;
    state.error = error;
    state.view = process.view ? &*process.view : nullptr;
    state.busy = process.busy;
    state.automatic = process.auto_refresh;
    // Retry and action are only collected while drawing and carried out afterwards, since both may
    // change or replace the entry whose view is being drawn.
    bool retry = false;
    std::optional<plugins::PanelRequest> action;
    ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    plugins::view::draw_plugin_panel_body(frame, state, process.form_state, terminals, action, show_retry, retry);
    ImGui::EndChild();

    // The blocks take the terminals they were drawn with; the plugin's other
    // terminals go.
    if (process.view) {
        // Matches by block name: a block that was drawn gets the terminal number it now uses, or
        // none if it has not got one.
        for (plugins::TerminalBlock* block : plugins::collect_terminal_blocks(*process.view))
            for (const auto& [name, number] : drawn)
                if (name == block->id) block->terminal_id = number;
        std::vector<std::string> keep;
        for (const auto& [name, number] : drawn) keep.push_back(name);
        // Runs after drawing, when `drawn` is complete; done earlier it would end terminals whose
        // blocks are still on the panel.
        plugins::prune_agent_plugin_terminals(host_.terminals, key.workspace, key.plugin, keep);
        // Selections are kept by terminal key, so they go with their terminals; otherwise the map
        // would grow with each terminal that was ever shown.
        std::erase_if(selections_, [&](const auto& s) { return !host_.terminals.count(s.first); });
    }

    // Retry comes before an action of the same frame, which is dropped, because the restart leaves
    // `process` unfit for use.
    if (retry) {
        plugins::restart_plugin_process(host_.processes(), key.workspace, key.plugin, workspace.directory);
        return;
    }
    if (action) run_panel_action(c, key, std::move(*action));
}

// Carries out a click on the drawn panel. Takes the key and not the process, because sending a
// prompt may remove the entry; the pointer is therefore fetched again after the send.
void PluginsService::run_panel_action(const PluginsContext& c, PluginKey key, plugins::PanelRequest request) {
    PluginProcess* process = plugins::find_plugin_process(host_.processes(), key.workspace, key.plugin);
    if (!process) return;
    const bool prompt = request.action == kPromptAction;
    auto next = run_panel_prompt_action(c, key, request);
    // The send may have ended with the entry gone.
    PluginProcess* still = plugins::find_plugin_process(host_.processes(), key.workspace, key.plugin);
    if (!still) return;
    // Nothing is requested after a refusal, so the panel keeps its present view. An empty result
    // becomes an empty request, which asks the plugin for its view again.
    if (next) plugins::request_plugin_panel_view(*still, next->value_or(plugins::PanelRequest{}));
    // Noted for prompt buttons only; a plain action has no outcome yet at this point.
    if (prompt) note_panel_prompt_outcome(*still, next ? Result<void>() : Result<void>(next.failure()));
}

// process.error is the text that draw_panel and draw_page show, so a refused prompt appears on the
// plugin's own tab.
void note_panel_prompt_outcome(plugins::PluginProcess& process, const Result<void>& outcome) {
    // A success clears an earlier failure text; either way the text is new.
    if (outcome) process.error.clear();
    else process.error = outcome.error();
    ++process.revision;
}

Result<std::optional<plugins::PanelRequest>> PluginsService::run_panel_prompt_action(
    const PluginsContext& c, PluginKey key, const plugins::PanelRequest& request) {
    // The `app::` is needed: without it the name would find this member and not the free function.
    // Without a window there is no selected agent, and only a prompt that names its agent can be
    // sent.
    return app::run_panel_prompt_action(c.desks, c.window ? c.window->selected_agent : std::nullopt,
                                          key.workspace, request);
}

// The result has three forms: a failure with the reason, a request to send to the plugin next, or
// an empty optional when the prompt was sent and no action follows.
Result<std::optional<plugins::PanelRequest>> run_panel_prompt_action(DeskPrompts* desks,
                                                                     std::optional<window::DeskId> selected,
                                                                     std::uint64_t workspace,
                                                                     plugins::PanelRequest request) {
    if (request.action != kPromptAction) return std::optional<plugins::PanelRequest>(std::move(request));
    // A prompt button: the prompt goes to the named agent of the workspace, or to
    // the selected one.
    auto member = [&](const char* name) {
        // A field the form lacks reads as empty text, so a missing prompt and a blank one get the
        // same refusal.
        auto found = request.form.find(name);
        return found == request.form.end() ? std::string() : found->second;
    };
    // "  fix the tests " becomes "fix the tests", and a prompt of white space alone becomes empty
    // and is refused below. `then` is taken as it stands.
    const std::string prompt = std::string(base::trim_unicode_white_space(member("prompt")));
    const std::string agent = std::string(base::trim_unicode_white_space(member("agent")));
    const std::string then = member("then");
    if (prompt.empty()) return fail("The button has no prompt to send");
    if (!desks) return fail("Select an agent in this workspace, or give the button an agent name");
    const DeskFacts facts = desks->facts();
    // A position in facts.agents, which is what send_task_prompt takes; it belongs to this one
    // reading of the facts.
    std::optional<std::size_t> target;
    for (std::size_t i = 0; i < facts.agents.size(); ++i) {
        const window::AgentDeskFacts& a = facts.agents[i];
        // Agents of other workspaces and those that have exited are passed over, so even the
        // selected agent is no target when it sits in another workspace.
        if (a.workspace_id.value() != workspace || a.exited) continue;
        // Without a name the selected desk decides; no selection equals no desk, so nothing
        // matches. With a name the selection plays no part, and if two running agents share it,
        // the later one in the list gets the prompt.
        if (agent.empty() ? selected == a.desk : a.name == agent) target = i;
    }
    if (!target) {
        if (agent.empty()) return fail("Select an agent in this workspace, or give the button an agent name");
        return fail(FailureCode::not_found, "No running agent named \"" + agent + "\" in this workspace");
    }
    // The follow-up action is worked out only after the prompt has been sent, so a failed send
    // does not set off `then`.
    VANTORIL_TRY(desks->send_task_prompt(*target, prompt, prompt));
    if (then.empty()) return std::optional<plugins::PanelRequest>();
    return std::optional<plugins::PanelRequest>(plugins::panel_action_request(then));
}

// Needs pages_ to be set; both calls in draw_panel check it first. `process` is null for a plugin
// that is only an address, which then shows no busy state and no error.
void PluginsService::draw_page(ui::Frame& frame, ui::Rect area, const PluginsContext& c,
                               const storage::Workspace& workspace, const storage::WorkspacePlugin& plugin,
                               plugins::PageTarget target, const PluginProcess* process) {
    (void)c;
    // The engine is made when the first page is drawn, so a session without pages starts no
    // helper. While no helper is found, each drawn page looks again.
    if (!pages_->has_engine())
        if (auto helper = plugins::find_page_helper()) {
            plugins::PageHelperOptions options;
            options.helper = *helper;
            options.parent_window = ui::native_x11_window();
            // The engine calls this from its own thread, hence the worker form of the repaint
            // request.
            options.wake = [repaint = &frame.repaint()] { repaint->request_from_worker(); };
            pages_->set_engine(std::make_unique<plugins::HelperPageEngine>(std::move(options)));
            if (auto dirs = storage::resolve_program_directories()) pages_->set_data_folder(dirs->data);
        }
    plugins::view::PageTabInput input;
    input.key = PluginKey{workspace.id.value(), plugin.id};
    // The view's own title comes first; a view without one, or no view yet, falls back to the
    // plugin's name.
    input.title = process && process->view && !process->view->title.empty() ? process->view->title : plugin.server.name;
    input.target = std::move(target);
    input.busy = process && process->busy;
    input.from_plugin = process != nullptr;
    if (process) input.error = process->error;
    // An empty list for the case that no shared navigations were set, since the draw call needs
    // something to refer to.
    plugins::PageNavigations none;
    const auto outcome =
        plugins::view::draw_plugin_page_tab(frame, area, *pages_, navigations_ ? *navigations_ : none, input);
    // Looks up a process it may change, as `process` is read-only here. A plugin that is only an
    // address has none, and the request then has no effect on it.
    if (outcome.refresh)
        if (PluginProcess* running = plugins::find_plugin_process(host_.processes(), workspace.id.value(), plugin.id))
            plugins::request_plugin_panel_view(*running, plugins::PanelRequest{});
}

// Both pages are registered in any case, so their tabs exist and show an empty state; steps,
// actions and drawing need both `service` and `context`. `context` is called afresh in each
// callback, so none of them keeps pointers from an earlier frame.
void register_plugins(core::Registry& registry, PluginsService* service, std::function<PluginsContext()> context) {
    // Every agent and terminal desk starts with its workspace's plugin entries,
    // and with the plugins behind those entries running.
    core::set_plugin_environment_entries([service](const storage::Workspace& workspace) {
        // The sync comes before the entries are handed out, so the plugins are asked to run before
        // the agent that is to use them starts. Without a service the entries are still added, but
        // nothing is started.
        if (service) plugins::sync_workspace_plugin_processes(service->host().processes(), workspace);
        return plugins::add_plugin_env_entries(workspace, {});
    });
    core::PageDraw page;
    if (service && context)
        page = [service, context](ui::Frame& frame, ui::Rect area) {
            return service->draw_plugins_page_host(frame, area, context());
        };
    registry.add_page({std::string(core::pages::kPlugins),
                       {},
                       window::EmptyState{"Plugins",
                                          "Plugins: this workspace's plugins, their "
                                          "servers and tabs will show here."},
                       std::move(page)});
    core::PageDraw draw;
    if (service && context) {
        draw = [service, context](ui::Frame& frame, ui::Rect area) {
            return service->draw_plugin_tab(frame, area, context());
        };
        // The upkeep step runs apart from drawing, so plugins are polled and their notices kept
        // even while another view is shown.
        registry.add_step({core::FramePhase::Upkeep, 10}, "plugins",
                          [service, context](ui::Frame& frame) { service->frame_step(frame, context()); });
        // After the central area: the pages it did not show are hidden.
        registry.add_step({core::FramePhase::LocalWorkspace, 30}, "page tab web views",
                          [service](ui::Frame&) { service->hide_unplaced_pages(); });
        registry.add_action<core::actions::ApprovePluginLaunch>(
            [service, context](const core::actions::ApprovePluginLaunch& approve) {
                // Kept for the whole action, because a refusal is written to the status of the
                // same context.
                const PluginsContext c = context();
                if (auto approved = service->approve_from_notice(c, approve.notice); !approved && c.status)
                    *c.status = approved.error();
            });
        registry.add_action<core::actions::ShowPluginTab>([service, context](const core::actions::ShowPluginTab& show) {
            service->show_tab_of_notice(context(), show.notice);
        });
    }
    registry.add_page({std::string(core::pages::kPluginTab),
                       {},
                       window::EmptyState{"Plugin tab", "Plugin tab: the panel of this plugin will show here."},
                       std::move(draw)});
}

}  // namespace vantoril::app
