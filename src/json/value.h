#pragma once
// The parsed JSON value. Numbers keep the class fixed at parse time; objects keep
// unique keys in ascending byte order whatever order they were given in.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantoril::json {

class Value;
using Array = std::vector<Value>;

// Sorted map of unique keys; byte-wise ascending ("a_b" < "ab", "Z" < "a").
class Object {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces (a repeated key keeps the later value).
    Value& set(std::string key, Value value);
    bool erase(std::string_view key);
    // Builds from entries in any order; of repeated keys the later one is kept.
    static Object from_entries(std::vector<Entry> entries);
    // Entries already in ascending order with unique keys (not checked).
    static Object from_sorted(std::vector<Entry> entries);

    size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();
    bool operator==(const Object& other) const;

private:
    std::vector<Entry> entries_;
};

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    // Integers: non-negative values are Unsigned, negative ones Signed.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Value(I i) {
        if constexpr (std::is_signed_v<I>) {
            if (i < 0) data_ = static_cast<std::int64_t>(i);
            else data_ = static_cast<std::uint64_t>(i);
        } else {
            data_ = static_cast<std::uint64_t>(i);
        }
    }
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors assume the kind was checked.
    bool as_bool() const { return std::get<bool>(data_); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
    double as_f64() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // Member lookup on an object; null when absent or not an object.
    const Value* find(std::string_view key) const {
        return is_object() ? as_object().find(key) : nullptr;
    }

    // Makes this value a string in place.
    void set_string(std::string_view s) { data_.emplace<std::string>(s); }

    bool operator==(const Value& other) const { return data_ == other.data_; }

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

inline size_t Object::size() const { return entries_.size(); }
inline bool Object::empty() const { return entries_.empty(); }
inline Object::const_iterator Object::begin() const { return entries_.begin(); }
inline Object::const_iterator Object::end() const { return entries_.end(); }
inline Object::iterator Object::begin() { return entries_.begin(); }
inline Object::iterator Object::end() { return entries_.end(); }

}  // namespace vantoril::json
