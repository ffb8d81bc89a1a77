/*
 * Adds the connections page and its per-frame step to the registry, in one of two forms chosen
 * once at registration. With a service, drawing builds the page's input from a fresh context, and
 * the step runs the service and then answers waiting effects. Without one, no draw function is
 * given, and the step answers effects and watches for live work. In both forms another frame is
 * requested only while work is live, so an idle window is not kept repainting.
 */
#include "features/connections/view/connections_feature.h"

#include <chrono>
#include <string>
#include <utility>

#include "features/connections/view/connections_page_view.h"
#include "ui/frame.h"
#include "ui/repaint.h"

namespace vantoril::app {

void register_connections(core::Registry& registry, ApplicationConnections& connections,
                          connections::ConnectionsService* service, std::function<ConnectionsContext()> context,
                          std::function<void(ui::Frame&)> answer_effects) {
    // The owner's outcomes come back over later frames: while work is under
    // way the window looks again every 50 ms.
    static constexpr core::StepPlace kStep{core::FramePhase::Upkeep, 50};
    static constexpr std::chrono::milliseconds kLookAgain{50};
    core::PageDraw draw;
    if (service) {
        draw = [service, context](ui::Frame& frame, ui::Rect area) {
            // Called anew for each draw, so a change of workspace or agents shows in the next
            // frame.
            ConnectionsContext now = context();
            connections::view::ConnectionsPageInput input;
            input.owner = &service->owner();
            input.state = &service->page();
            input.workspace_id = now.workspace_id;
            input.agents = std::move(now.agents);
            connections::view::application_connections_page(frame, area, input);
            return true;
        };
        // The service pointer and both functions are captured by value, because this call's
        // parameters are gone by the time the step runs.
        registry.add_step(kStep, "application connections", [service, context, answer_effects](ui::Frame& frame) {
            // The service's step comes before answer_effects, so effects that finish in it can be
            // answered in the same frame.
            const bool live = service->frame_step(context().frame);
            if (answer_effects) answer_effects(frame);
            if (live) frame.repaint().request_after(kLookAgain);
        });
    } else {
        registry.add_step(kStep, "application connections", [&connections, answer_effects](ui::Frame& frame) {
            if (answer_effects) answer_effects(frame);
            if (connections.has_live_work()) frame.repaint().request_after(kLookAgain);
        });
    }
    registry.add_page({std::string(core::pages::kApplicationConnections),
                       {},
                       window::EmptyState{"Application connections",
                                          "Application connections: the applications connected to this computer and "
                                          "their sessions will show here."},
                       std::move(draw)});
}

}  // namespace vantoril::app
