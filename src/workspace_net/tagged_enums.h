#pragma once
// Tagged enums held in a std::variant member `value`, declared from their
// variant names: an alternative without members is a unit variant, any other a
// struct variant whose body is the alternative's record.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/record.h"
#include "json/tagged_enum_names.h"

namespace vantoril::workspace_net {

template <class E, std::size_t I>
json::VariantDesc variant_of(std::string_view name) {
    using Alternative = std::variant_alternative_t<I, decltype(E::value)>;
    if constexpr (std::is_empty_v<Alternative>) return json::VariantDesc(name);
    else return json::alternative_variant<&E::value, I>(name, json::Shape::Struct);
}
template <class E, std::size_t... I>
std::array<json::VariantDesc, sizeof...(I)> variants_of(const std::string_view* names, std::index_sequence<I...>) {
    return {variant_of<E, I>(names[I])...};
}

// How a tagged enum reads: whether a tag in buffered content may be a variant
// index, and whether a found null is described as "unit value".
struct TagRules {
    bool names_only = false;
    bool held_null_as_unit_value = true;
};

// The enum E with the given name, tag key and variant names. The defaults are
// the command channel's: in buffered content a tag may be a variant index, and
// a found null is described as "unit value".
template <class E, std::size_t N>
const json::EnumDesc& tagged_enum(std::string_view name, std::string_view tag, const std::string_view (&names)[N],
                                  TagRules rules = {}) {
    static_assert(std::variant_size_v<decltype(E::value)> == N);
    static const auto variants = variants_of<E>(names, std::make_index_sequence<N>{});
    static const json::EnumDesc desc{name,  variants, tag, &json::variant_index<E>, &json::variant_select<E>, {},
                                     rules.names_only, rules.held_null_as_unit_value};
    return desc;
}

// The same from a table of names (its count must be the variant's).
template <class E>
const json::EnumDesc& tagged_enum(const json::TaggedEnumNames& names, TagRules rules = {}) {
    constexpr std::size_t N = std::variant_size_v<decltype(E::value)>;
    static const auto variants = [&] {
        if (names.variants.size() != N) std::abort();
        return variants_of<E>(names.variants.data(), std::make_index_sequence<N>{});
    }();
    static const json::EnumDesc desc{names.name, variants, names.tag, &json::variant_index<E>,
                                     &json::variant_select<E>, {}, rules.names_only, rules.held_null_as_unit_value};
    return desc;
}

}  // namespace vantoril::workspace_net
