#pragma once
// The Plugin section of a remote workspace: the plugin's panel drawn from the
// host's Plugin document with the panel renderer, its actions sent to the
// host as panel commands, its terminals opened in the Terminals section.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/remote_sections.h"
#include "features/plugins/panel_view.h"
#include "features/plugins/view/plugin_panel_view.h"

namespace vantoril::plugins::view {

inline constexpr std::string_view kRemotePluginChooseTab = "Choose a plugin tab in the navigation strip.";
inline constexpr std::string_view kRemotePluginNeedsAdministration =
    "Plugin actions need workspace administration enabled on the host.";

// What the Plugin document gives; a view that does not read is none.
struct RemotePluginDocument {
    std::optional<View> view;
    std::optional<std::uint64_t> revision;
    std::string name = "plugin";
    std::string error;
    bool busy = false;
};
RemotePluginDocument read_remote_plugin_document(const json::Value* document, const std::string* refusal);

// The panel's state across frames: the form values and the view revision
// they were seeded from, and whether an action went out since.
struct RemotePluginPanelState {
    std::optional<std::uint64_t> plugin;
    std::optional<std::uint64_t> revision;
    FormValues values;
    bool reset = false;
};
// A new revision with a view reseeds the form values (dropping edits after an
// action was sent); true when it did.
bool follow_remote_plugin_revision(RemotePluginPanelState& state, std::uint64_t plugin,
                                   const RemotePluginDocument& document);
// Whether the panel offers "Retry": the host refused the document (its panel
// is not open), or its plugin shows an error without a view and is idle.
bool remote_plugin_offers_retry(bool document_present, const RemotePluginDocument& document);
// The panel's request as the host's command for the plugin; an empty request
// starts a stopped plugin again.
workspace_net::Action remote_plugin_panel_action(std::uint64_t plugin, const PanelRequest& request);

class RemotePluginSection final : public window::RemoteSectionView {
public:
    std::vector<window::RemotePart> parts() const override { return {window::RemotePart::Plugin}; }
    void draw(window::RemotePart part, window::RemoteSectionFrame& f) override;

private:
    RemotePluginPanelState state_;
};

}  // namespace vantoril::plugins::view
