/*
 * Collects what features register and runs or hands it out. Each registration first claims its id,
 * then stores the item; steps, settings sections and page windows are inserted in sorted position,
 * so later reads need no sorting, while tabs are sorted on request. A frame runs the sorted steps
 * one phase at a time and asks the conditions about each step as it comes up. Lookups return
 * pointers into the registry's own vectors, so registration has to be finished before such
 * pointers are kept.
 */
#include "core/registry.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace vantoril::core {
namespace {

using window::CentralView;

// Calls `end` when the scope is left, by return or by exception. Copying is deleted so that it
// runs once. Destructors are noexcept by default, so an exception escaping `end` would terminate
// the program.
class EndOfFrame {
public:
    explicit EndOfFrame(std::function<void()> end) : end_(std::move(end)) {}
    ~EndOfFrame() { end_(); }
    EndOfFrame(const EndOfFrame&) = delete;
    EndOfFrame& operator=(const EndOfFrame&) = delete;

private:
    std::function<void()> end_;
};

bool lets_run(StepRule rule, const FrameConditions& conditions) {
    switch (rule) {
    case StepRule::EveryFrame: return true;
    case StepRule::OutsideSmokeRun: return !conditions.smoke_running();
    case StepRule::InSmokeRun: return conditions.smoke_running();
    case StepRule::WhileDemoRecording: return conditions.demo_recording();
    case StepRule::WhileKeyboardFree: return !conditions.keyboard_taken_by_window();
    }
    // Reached only by a value outside the enumeration; such a step does not run.
    return false;
}

// Keeps `list` by ascending order, equal orders in registration order.
template <class T>
void insert_in_order(std::vector<T>& list, T item) {
    // upper_bound finds the place behind equal orders: a new 10 added to 10, 20 goes between them,
    // which keeps registration order among equals.
    auto after = std::upper_bound(list.begin(), list.end(), item.order,
                                  [](int order, const T& t) { return order < t.order; });
    list.insert(after, std::move(item));
}

}  // namespace

// The result may view `view.page`, so it must not outlive the view passed in.
std::string_view page_for_view(const CentralView& view) {
    return view.page.empty() ? pages::kCampus : std::string_view(view.page);
}

std::string_view shown_page(bool settings_page_open, bool connections_page_open, const CentralView& view) {
    if (settings_page_open) return pages::kApplicationSettings;
    if (connections_page_open) return pages::kApplicationConnections;
    return page_for_view(view);
}

// Swaps a leading title for the name: title "Plugin", sentence "Plugin is stopped" and name
// "Notes" give "Notes is stopped". A sentence that does not begin with the title is kept whole
// behind the name.
window::EmptyState named_empty_state(const window::EmptyState& state, std::string_view name) {
    if (name.empty()) return state;
    std::string_view rest = state.sentence;
    if (rest.starts_with(state.title)) rest.remove_prefix(state.title.size());
    return {std::string(name), fmt::format("{}{}", name, rest)};
}

// The kind is part of the key, so a page and a frame step may share an id while two pages may not.
// The key is recorded only after both checks pass.
void Registry::claim(std::string_view kind, const std::string& id) {
    std::string key = fmt::format("{}:{}", kind, id);
    if (id.empty()) throw std::logic_error(fmt::format("A {} was registered without an id", kind));
    if (std::find(ids_.begin(), ids_.end(), key) != ids_.end())
        throw std::logic_error(fmt::format("The {} \"{}\" is registered twice", kind, id));
    ids_.push_back(std::move(key));
}

void Registry::add_step(StepPlace at, std::string id, StepRun run) {
    // Checked before the claim, so a step refused for its phase does not use up its id.
    if (at.phase < FramePhase::Begin || at.phase > FramePhase::End)
        throw std::logic_error(fmt::format("The frame step \"{}\" has no place in the frame", id));
    claim("frame step", id);
    // Phase is compared before order: order 50 in Input still comes ahead of order 0 in Upkeep.
    auto after = std::upper_bound(steps_.begin(), steps_.end(), at, [](const StepPlace& place, const Step& step) {
        return std::pair(place.phase, place.order) < std::pair(step.at.phase, step.at.order);
    });
    steps_.insert(after, Step{at, std::move(id), std::move(run)});
}

void Registry::add_page(Page page) {
    // The claim needs the id, so it must come before the page is moved from.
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

// `argument` must point to an object of the type `action` names, because the stored answer casts
// it back unchecked; run_action passes the two as a pair. An action registered with an empty
// function still counts as answered.
bool Registry::run_answer(std::type_index action, const void* argument) const {
    for (const Answer& answer : answers_)
        if (answer.action == action) {
            answer.run(argument);
            return true;
        }
    return false;
}

void Registry::run_phase(FramePhase phase, ui::Frame& frame, const FrameConditions& conditions) const {
    // The rule is read just before its step, so an earlier step can change whether a later one
    // runs in the same frame.
    for (const Step& step : steps_)
        if (step.at.phase == phase && lets_run(step.at.rule, conditions)) step.run(frame);
}

void Registry::run_frame(ui::Frame& frame, const FrameConditions& conditions) const {
    run_phase(FramePhase::Begin, frame, conditions);
    // Created only after Begin has succeeded, so a throw there skips the end phase; a throw in any
    // later phase still runs it while the exception passes through.
    EndOfFrame end([&] { run_phase(FramePhase::End, frame, conditions); });
    run_phase(FramePhase::Input, frame, conditions);
    run_phase(FramePhase::Upkeep, frame, conditions);
    run_phase(FramePhase::Chrome, frame, conditions);
    // Read once, after the chrome: a frame draws one of the two workspaces.
    run_phase(conditions.remote_workspace_open() ? FramePhase::RemoteWorkspace : FramePhase::LocalWorkspace, frame,
              conditions);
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
        if (page.tab) tabbed.push_back(&page);
    // Stable, so tabs of equal order stay in the order their pages were registered.
    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](const Page* a, const Page* b) { return a->tab->order < b->tab->order; });
    std::vector<window::NamedTab> out;
    for (const Page* page : tabbed)
        out.push_back({page->tab->label, page->tab->icon, window::CentralView(page->id)});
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
