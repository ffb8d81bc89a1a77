#pragma once
// The console of a host agent in a remote workspace's Conversation section:
// the host's transcript in the desks' console, the composer that turns
// prompts into commands, the agent's model, context and credits, its waiting
// approvals and its provider state.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/remote_sections.h"
#include "desks/remote_console_model.h"

namespace vantoril::window::view {

class RemoteConsoleView final : public RemoteSectionView {
public:
    std::vector<RemotePart> parts() const override { return {RemotePart::Console}; }
    void draw(RemotePart part, RemoteSectionFrame& f) override;

private:
    void draw_composer_area(RemoteSectionFrame& f, std::uint64_t agent, RemoteConsole& console);
    void draw_provider_state(RemoteSectionFrame& f, std::uint64_t agent, const json::Value& provider);
    void route_keys(ui::Frame& frame);

    std::map<std::string, RemoteConsole> consoles_;  // by agent key
    std::map<std::uint64_t, std::string> notices_;   // by agent
    std::string shown_;                              // the agent key whose composer was drawn
    int shown_frame_ = -2;                           // the toolkit frame that drew it
};

std::unique_ptr<RemoteSectionView> make_remote_console_view();

}  // namespace vantoril::window::view
