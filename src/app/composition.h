#pragma once
// The composition root: the one place that picks each subsystem's
// implementation and lists the features the window is made of.
#include "app/services.h"

namespace vantoril::app {

class AppState;

// The services as this build has them: the real ones where they exist,
// stand-ins otherwise.
Services compose_services();

// The plugins' agent tools; they read the workspaces' tab files at start-up.
void open_plugin_tools(AppState& app);

// Each feature adds its pages, steps, sections and actions to `app`'s registry.
void register_features(AppState& app);

}  // namespace vantoril::app
