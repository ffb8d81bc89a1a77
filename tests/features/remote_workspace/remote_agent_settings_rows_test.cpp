// What "Agent settings" shows of a host agent's settings view, and when a
// model may be picked from it.
#include "features/remote_workspace/remote_agent_settings_rows.h"

#include <gtest/gtest.h>

namespace vantoril::window {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// An empty view still gives one row, the model, while mode, session and pending rows appear only
// once the view has something for them.
TEST(RemoteAgentSettingsRows, NamesTheCurrentChoicesAndWhatWaits) {
    agents::SettingsView view;
    EXPECT_EQ(remote_agent_settings_rows(view), (Rows{{"Model", "Not reported"}}));

    // The second model has no name on purpose: once it becomes the current one, its row falls back
    // to the id "m2".
    view.models = {{"m1", "Model one"}, {"m2", ""}};
    view.current_model = "m1";
    view.modes = {{"code", "Code"}};
    view.current_mode = "ask";  // not offered: shown by its id
    // The value "high" is looked up among the option's choices and shown as "High". The second
    // option has no name, value or choices, so its id labels the row and the value reads "Not
    // reported".
    view.config_options = {{"effort", "Effort", "thought_level", "high", {{"low", "Low", ""}, {"high", "High", ""}}},
                           {"sandbox", "", "other", "", {}}};
    view.busy = true;
    view.pending_settings = {{"model", "m2"}};
    EXPECT_EQ(remote_agent_settings_rows(view), (Rows{{"Model", "Model one"},
                                                      {"Mode", "ask"},
                                                      {"Effort", "High"},
                                                      {"sandbox", "Not reported"},
                                                      {"Session", "Busy"},
                                                      {"Awaiting acknowledgement", "model \u2192 m2"}}));
    view.current_model = "m2";
    EXPECT_EQ(remote_agent_settings_rows(view)[0], (std::pair<std::string, std::string>{"Model", "m2"}));
}

}  // namespace
}  // namespace vantoril::window
