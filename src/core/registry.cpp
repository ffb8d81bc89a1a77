#include "core/registry.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace vantoril::core {
namespace {

using window::CentralView;

// The one table between the stored central view and the page it shows.
struct StoredView {
    CentralView view;
    std::string_view page;
};
constexpr StoredView kStoredViews[] = {
    {CentralView::Campus, pages::kCampus},
    {CentralView::LocalTaskBoard, pages::kLocalTaskBoard},
    {CentralView::Diagnostics, pages::kDiagnostics},
    {CentralView::ManagerTasks, pages::kManagerTasks},
    {CentralView::Plans, pages::kPlans},
    {CentralView::Managers, pages::kManagers},
    {CentralView::PluginsPage, pages::kPlugins},
};

class EndOfFrame {
public:
    explicit EndOfFrame(std::function<void()> end) : end_(std::move(end)) {}
    ~EndOfFrame() { end_(); }
    EndOfFrame(const EndOfFrame&) = delete;
    EndOfFrame& operator=(const EndOfFrame&) = delete;

private:
    std::function<void()> end_;
};

FrameStep next(FrameStep step) { return static_cast<FrameStep>(static_cast<int>(step) + 1); }

// Keeps `list` by ascending order, equal orders in registration order.
template <class T>
void insert_in_order(std::vector<T>& list, T item) {
    auto after = std::upper_bound(list.begin(), list.end(), item.order,
                                  [](int order, const T& t) { return order < t.order; });
    list.insert(after, std::move(item));
}

}  // namespace

const char* frame_step_name(FrameStep step) {
    static constexpr const char* kNames[] = {
        "",
        "dictation begin",
        "native demo",
        "update checker",
        "demo recording repaint",
        "composer dictation targets",
        "window resize handles",
        "keyboard to terminals",
        "plugins",
        "provider discovery",
        "start-up restore",
        "exit confirmation",
        "conversation start-up",
        "product sign-in",
        "workspace discovery",
        "application connections",
        "pending plugin requests",
        "exit sequence",
        "manager view",
        "remote viewer commands",
        "workspace network",
        "agent tool calls",
        "agent upkeep",
        "running agents repaint",
        "pending terminal starts",
        "terminal desk upkeep",
        "installer supervision",
        "smoke run",
        "running terminals repaint",
        "title bar and sidebar",
        "remote workspace",
        "inspectors",
        "workspace dialogs",
        "central area",
        "release notes",
        "page tab web views",
        "local agent window",
        "version checks",
        "dictation end",
    };
    int index = static_cast<int>(step);
    return index > 0 && index < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? kNames[index] : "";
}

std::string_view page_for_view(CentralView view) {
    if (window::plugin_tab_position(view)) return pages::kPluginTab;
    const CentralView drawn = window::drawn_central_page(view);
    for (const StoredView& stored : kStoredViews)
        if (stored.view == drawn) return stored.page;
    return pages::kCampus;
}

std::optional<CentralView> view_for_page(std::string_view page) {
    for (const StoredView& stored : kStoredViews)
        if (stored.page == page) return stored.view;
    return std::nullopt;
}

std::string_view shown_page(bool settings_page_open, bool connections_page_open, CentralView view) {
    if (settings_page_open) return pages::kApplicationSettings;
    if (connections_page_open) return pages::kApplicationConnections;
    return page_for_view(view);
}

window::EmptyState named_empty_state(const window::EmptyState& state, std::string_view name) {
    if (name.empty()) return state;
    std::string_view rest = state.sentence;
    if (rest.starts_with(state.title)) rest.remove_prefix(state.title.size());
    return {std::string(name), fmt::format("{}{}", name, rest)};
}

void Registry::claim(std::string_view kind, const std::string& id) {
    std::string key = fmt::format("{}:{}", kind, id);
    if (id.empty()) throw std::logic_error(fmt::format("A {} was registered without an id", kind));
    if (std::find(ids_.begin(), ids_.end(), key) != ids_.end())
        throw std::logic_error(fmt::format("The {} \"{}\" is registered twice", kind, id));
    ids_.push_back(std::move(key));
}

void Registry::add_step(FrameStep at, std::string id, StepRun run) {
    if (static_cast<int>(at) < 1 || static_cast<int>(at) > kFrameStepCount)
        throw std::logic_error(fmt::format("The frame step \"{}\" has no place in the frame", id));
    claim("frame step", id);
    auto after = std::upper_bound(steps_.begin(), steps_.end(), at,
                                  [](FrameStep place, const Step& step) { return place < step.at; });
    steps_.insert(after, Step{at, std::move(id), std::move(run)});
}

void Registry::add_page(Page page) {
    claim("page", page.id);
    pages_.push_back(std::move(page));
}

void Registry::add_settings_section(SettingsSection section) {
    claim("settings section", section.id);
    insert_in_order(sections_, std::move(section));
}

void Registry::add_page_window(PageWindow window) {
    claim("page window", window.id);
    insert_in_order(page_windows_, std::move(window));
}

void Registry::add_action(std::string id, ActionRun run) {
    claim("action", id);
    actions_.emplace_back(std::move(id), std::move(run));
}

bool Registry::run_action(std::string_view id, const ActionArgument& argument) const {
    for (const auto& [action, run] : actions_)
        if (action == id) {
            if (run) run(argument);
            return true;
        }
    return false;
}

void Registry::run_step(FrameStep at, ui::Frame& frame) const {
    for (const Step& step : steps_)
        if (step.at == at) step.run(frame);
}

void Registry::run_frame(ui::Frame& frame, const FrameConditions& conditions) const {
    run_step(FrameStep::DictationBegin, frame);
    EndOfFrame end([&] { run_step(FrameStep::DictationEnd, frame); });
    run_step(FrameStep::NativeDemo, frame);
    if (!conditions.smoke_running()) run_step(FrameStep::UpdateChecker, frame);
    if (conditions.demo_recording()) run_step(FrameStep::DemoRecordingRepaint, frame);
    run_step(FrameStep::ComposerDictationTargets, frame);
    run_step(FrameStep::WindowResizeHandles, frame);
    if (!conditions.keyboard_taken_by_window()) run_step(FrameStep::KeyboardToTerminals, frame);
    for (FrameStep step = FrameStep::Plugins; step <= FrameStep::RunningTerminalsRepaint; step = next(step)) {
        if (step == FrameStep::SmokeRun && !conditions.smoke_running()) continue;
        run_step(step, frame);
    }
    run_step(FrameStep::TitleBarAndSidebar, frame);
    if (conditions.remote_workspace_open()) {
        run_step(FrameStep::RemoteWorkspace, frame);
        return;
    }
    for (FrameStep step = FrameStep::Inspectors; step <= FrameStep::VersionChecks; step = next(step))
        run_step(step, frame);
}

std::vector<std::string> Registry::step_ids() const {
    std::vector<std::string> out;
    for (const Step& step : steps_) out.push_back(step.id);
    return out;
}

const Page* Registry::page(std::string_view id) const {
    for (const Page& page : pages_)
        if (page.id == id) return &page;
    return nullptr;
}

std::vector<window::NamedTab> Registry::view_tabs() const {
    std::vector<const Page*> tabbed;
    for (const Page& page : pages_)
        if (page.tab && view_for_page(page.id)) tabbed.push_back(&page);
    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](const Page* a, const Page* b) { return a->tab->order < b->tab->order; });
    std::vector<window::NamedTab> out;
    for (const Page* page : tabbed) out.push_back({page->tab->label, page->tab->icon, *view_for_page(page->id)});
    return out;
}

std::vector<const SettingsSection*> Registry::settings_sections() const {
    std::vector<const SettingsSection*> out;
    for (const SettingsSection& section : sections_) out.push_back(&section);
    return out;
}

std::vector<const PageWindow*> Registry::page_windows() const {
    std::vector<const PageWindow*> out;
    for (const PageWindow& window : page_windows_) out.push_back(&window);
    return out;
}

}  // namespace vantoril::core
