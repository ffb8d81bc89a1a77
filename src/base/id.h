#pragma once
// Typed ids: an id of one kind is never taken for another kind's or for a
// plain number. Users declare the kind with a tag:
//     struct DeskTag;
//     using DeskId = Id<DeskTag>;
// and format or store an id through value().
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

namespace vantoril {

template <class Tag>
class Id {
public:
    constexpr Id() = default;
    constexpr explicit Id(std::uint64_t value) : value_(value) {}

    constexpr std::uint64_t value() const { return value_; }

    friend constexpr bool operator==(Id, Id) = default;
    friend constexpr auto operator<=>(Id, Id) = default;

private:
    std::uint64_t value_ = 0;
};

// Printed as its number (streams, test messages).
template <class Tag, class Char, class Traits>
std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& out, Id<Tag> id) {
    return out << id.value();
}

}  // namespace vantoril

template <class Tag>
struct std::hash<vantoril::Id<Tag>> {
    std::size_t operator()(vantoril::Id<Tag> id) const noexcept { return std::hash<std::uint64_t>{}(id.value()); }
};
