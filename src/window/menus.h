#pragma once
// Small menu rules and the value bindings of drag fields and sliders.
#include <cstdint>
#include <string_view>

namespace vantoril::window {

// A drag field's get/set pair over a stored number, shown as a double.
class U64Binding {
public:
    explicit U64Binding(std::uint64_t& value) : value_(value) {}
    double get() const { return static_cast<double>(value_); }
    // Truncates; negative and NaN store 0, past the largest value stores the largest.
    void set(double shown);

private:
    std::uint64_t& value_;
};

class U8Binding {
public:
    explicit U8Binding(std::uint8_t& value) : value_(value) {}
    double get() const { return value_; }
    // Clamps to 0..255 and truncates; NaN stores 0.
    void set(double shown);

private:
    std::uint8_t& value_;
};

inline U64Binding bind_u64_value(std::uint64_t& value) { return U64Binding(value); }
inline U8Binding bind_u8_value(std::uint8_t& value) { return U8Binding(value); }

// Menus with many entries scroll within (window height − 40), never below 80.
float tall_menu_max_height(float window_height);
inline constexpr float kMenuScrollMinSize = 64.0f;

// The dictation menu offers "Cancel dictation" only while a job runs.
bool dictation_phase_cancellable(std::string_view phase);
inline constexpr std::string_view kVoiceSettings = "Voice settings";
inline constexpr std::string_view kCancelDictation = "Cancel dictation";

}  // namespace vantoril::window
