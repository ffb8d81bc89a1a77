#pragma once
// Per-widget typed memory: values that outlive a frame, keyed by widget id.
#include <any>
#include <cstdint>
#include <unordered_map>

namespace vantoril::ui {

class WidgetMemory {
public:
    // The stored value of this type, or a default-made one stored now.
    template <class T>
    T& get_or_insert(std::uint32_t id, T initial = T{}) {
        auto& slot = data_[id];
        if (auto* value = std::any_cast<T>(&slot)) return *value;
        slot = std::move(initial);
        return *std::any_cast<T>(&slot);
    }
    // A copy of the stored value when one of this type exists.
    template <class T>
    const T* find(std::uint32_t id) const {
        auto it = data_.find(id);
        return it == data_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    void set(std::uint32_t id, T value) {
        data_[id] = std::move(value);
    }
    void erase(std::uint32_t id) { data_.erase(id); }

private:
    std::unordered_map<std::uint32_t, std::any> data_;
};

}  // namespace vantoril::ui
