#pragma once
// The plans page of the main window: the local page's state, refreshed and
// drawn each frame over the central area, with its actions run afterwards.
#include <memory>

#include "features/plans/plans_page_part.h"
#include "features/plans/plans_page.h"

namespace vantoril::app {

class PlansService final : public PlansPage {
public:
    void draw(ui::Frame& frame, ui::Rect area, const PlansPageContext& context) override;
    void clear_refresh() override { page_.last_refresh.reset(); }
    void open_plan(std::string name) override { page_.open_request = std::move(name); }

    plans::PlansPageState& page() { return page_; }

private:
    plans::PlansPageState page_;
};

std::unique_ptr<PlansPage> make_plans_page();

}  // namespace vantoril::app
