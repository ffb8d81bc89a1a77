#pragma once
// The parsed JSON value. Numbers keep the class fixed at parse time; objects keep
// unique keys in ascending byte order whatever order they were given in.
//
// A parsed document is carved from one arena that its top value owns: its
// strings and containers are borrowed from the arena and freed with it at
// once. Borrowed parts are read-only: asking a value for mutable access to its
// array or object first makes that value own a copy of what it holds, and a
// borrowed value moved elsewhere is copied. Values built by code own their parts.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantoril::json {

class Value;
struct Member;
class DocumentBuilder;

// A string held by a value: a view that converts to std::string where one is needed.
class Text : public std::string_view {
public:
    constexpr Text() noexcept = default;
    constexpr explicit Text(std::string_view s) noexcept : std::string_view(s) {}
    constexpr Text(const char* s, std::size_t n) noexcept : std::string_view(s, n) {}
    constexpr Text(const char* s) noexcept : std::string_view(s) {}
    operator std::string() const { return std::string(data(), size()); }
};

inline std::string operator+(const std::string& a, Text b) { return std::string(a).append(b); }
inline std::string operator+(std::string&& a, Text b) { return std::move(a.append(b)); }
inline std::string operator+(const char* a, Text b) { return std::string(a).append(b); }
inline std::string operator+(Text a, const std::string& b) { return std::string(a).append(b); }
inline std::string operator+(Text a, const char* b) { return std::string(a).append(b); }
inline std::string operator+(Text a, Text b) { return std::string(a).append(b); }
inline std::string operator+(char a, Text b) { return std::string(1, a).append(b); }
inline std::string operator+(Text a, char b) { return std::string(a) + b; }

// A string member, or none: reads like a pointer to its text.
class TextRef {
public:
    TextRef() noexcept = default;
    TextRef(std::nullptr_t) noexcept {}
    explicit TextRef(Text text) noexcept : text_(text), present_(true) {}
    explicit operator bool() const { return present_; }
    const Text& operator*() const { return text_; }
    const Text* operator->() const { return &text_; }
    bool operator==(std::nullptr_t) const { return !present_; }

private:
    Text text_;
    bool present_ = false;
};

// Elements of an array value.
class Array {
public:
    using value_type = Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Value&;
    using const_reference = const Value&;
    using iterator = Value*;
    using const_iterator = const Value*;

    Array() noexcept = default;
    Array(std::initializer_list<Value> values);
    Array(std::size_t n, const Value& v);
    explicit Array(std::vector<Value> values);
    template <class It>
        requires(!std::is_integral_v<It>)
    Array(It first, It last) {
        for (; first != last; ++first) emplace_back(*first);
    }
    Array(const Array& other);
    Array(Array&& other) noexcept;
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array();

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    Value* data() { return p_; }
    const Value* data() const { return p_; }
    iterator begin() { return p_; }
    iterator end();
    const_iterator begin() const { return p_; }
    const_iterator end() const;
    const_iterator cbegin() const { return p_; }
    const_iterator cend() const { return end(); }
    std::reverse_iterator<const_iterator> rbegin() const;
    std::reverse_iterator<const_iterator> rend() const;
    Value& operator[](std::size_t i);
    const Value& operator[](std::size_t i) const;
    Value& at(std::size_t i);
    const Value& at(std::size_t i) const;
    Value& front() { return *p_; }
    const Value& front() const { return *p_; }
    Value& back();
    const Value& back() const;

    void reserve(std::size_t n);
    void push_back(const Value& v);
    void push_back(Value&& v);
    template <class... A>
    Value& emplace_back(A&&... args);
    void pop_back();
    void clear();
    void resize(std::size_t n);
    iterator insert(const_iterator at, Value v);
    template <class It>
        requires(!std::is_integral_v<It>)
    iterator insert(const_iterator at, It first, It last);
    iterator erase(const_iterator at);
    iterator erase(const_iterator first, const_iterator last);

    bool operator==(const Array& other) const;

private:
    friend class Value;
    friend class DocumentBuilder;
    // Storage borrowed from an arena: elements present, no capacity of its own.
    bool borrowed() const { return cap_ == 0 && n_ != 0; }
    void grow(std::size_t need);
    void destroy_owned();

    Value* p_ = nullptr;
    std::uint32_t n_ = 0;
    std::uint32_t cap_ = 0;
};

// Sorted map of unique keys; byte-wise ascending ("a_b" < "ab", "Z" < "a").
class Object {
public:
    using Entry = Member;
    using const_iterator = const Member*;
    using iterator = Member*;

    Object() noexcept = default;
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces (a repeated key keeps the later value).
    Value& set(std::string_view key, Value value);
    bool erase(std::string_view key);
    // Builds from entries in any order; of repeated keys the later one is kept.
    static Object from_entries(std::vector<Entry> entries);
    // Entries already in ascending order with unique keys (not checked).
    static Object from_sorted(std::vector<Entry> entries);

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const_iterator begin() const { return p_; }
    const_iterator end() const;
    iterator begin() { return p_; }
    iterator end();
    bool operator==(const Object& other) const;

private:
    friend class Value;
    friend class DocumentBuilder;
    bool borrowed() const { return cap_ == 0 && n_ != 0; }
    void grow(std::size_t need);
    void destroy_owned();

    Member* p_ = nullptr;
    std::uint32_t n_ = 0;
    std::uint32_t cap_ = 0;
};

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value {
public:
    Value() noexcept : u_(0) {}
    Value(std::nullptr_t) noexcept : u_(0) {}
    Value(bool b) noexcept : b_(b), kind_(static_cast<std::uint64_t>(Kind::Bool)) {}
    // Integers: non-negative values are Unsigned, negative ones Signed.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Value(I i) noexcept {
        if constexpr (std::is_signed_v<I>) {
            if (i < 0) {
                i_ = static_cast<std::int64_t>(i);
                kind_ = static_cast<std::uint64_t>(Kind::Signed);
                return;
            }
        }
        u_ = static_cast<std::uint64_t>(i);
        kind_ = static_cast<std::uint64_t>(Kind::Unsigned);
    }
    Value(double d) noexcept : f_(d), kind_(static_cast<std::uint64_t>(Kind::Float)) {}
    Value(std::string_view s) : u_(0) { init_string(s); }
    Value(const std::string& s) : u_(0) { init_string(s); }
    Value(const char* s) : u_(0) { init_string(s); }
    Value(Array a) noexcept;
    Value(Object o) noexcept;

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { release(); }

    Kind kind() const { return static_cast<Kind>(kind_); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors assume the kind was checked (a wrong kind throws std::bad_variant_access).
    bool as_bool() const { return check(Kind::Bool), b_; }
    std::uint64_t as_u64() const { return check(Kind::Unsigned), u_; }
    std::int64_t as_i64() const { return check(Kind::Signed), i_; }
    double as_f64() const { return check(Kind::Float), f_; }
    // Valid while this value lives unchanged.
    Text as_string() const {
        check(Kind::String);
        return (str_ & kInline) ? Text(inline_, str_ & kLengthMask) : Text(s_.p, s_.n);
    }
    const Array& as_array() const { return check(Kind::Array), a_; }
    Array& as_array() { return check(Kind::Array), own(), a_; }
    const Object& as_object() const { return check(Kind::Object), o_; }
    Object& as_object() { return check(Kind::Object), own(), o_; }

    // Member lookup on an object; null when absent or not an object.
    const Value* find(std::string_view key) const { return is_object() ? o_.find(key) : nullptr; }

    // Makes this value a string in place.
    void set_string(std::string_view s);
    // Overwrites the bytes of every string beneath this value with zeros (for
    // secrets) and leaves each of those strings empty.
    void wipe_strings() noexcept;

    bool operator==(const Value& other) const;

private:
    friend class Array;
    friend class Object;
    friend class DocumentBuilder;
    static constexpr std::uint8_t kInline = 0x80;
    static constexpr std::uint8_t kLengthMask = 0x1F;
    static constexpr std::uint8_t kOwned = 1;  // a long string's bytes are its own

    void check(Kind k) const {
        if (kind() != k) throw_kind();
    }
    [[noreturn]] static void throw_kind();
    void init_string(std::string_view s);
    // Deep copy of other's contents into this (null) value, owning all of it.
    void copy_from(const Value& other);
    // Takes other's bits; other becomes null.
    void steal(Value& other) noexcept;
    bool borrows() const;
    // Owns what it holds (copying borrowed parts), freeing an arena it owned.
    void own() {
        if (borrows()) own_slow();
    }
    void own_slow();
    void release() noexcept;

    union {
        bool b_;
        std::uint64_t u_;
        std::int64_t i_;
        double f_;
        struct {
            const char* p;
            std::size_t n;
        } s_;
        char inline_[16];
        Array a_;
        Object o_;
    };
    std::uint64_t kind_ : 8 = static_cast<std::uint64_t>(Kind::Null);
    std::uint64_t str_ : 8 = 0;    // strings: kInline | length, or kOwned, or 0 (borrowed)
    std::uint64_t arena_ : 48 = 0;  // the arena a document's top value owns
};

// The member's text when it is a string.
inline TextRef member_string(const Value& v, std::string_view key) {
    const Value* m = v.find(key);
    return m && m->is_string() ? TextRef(m->as_string()) : TextRef();
}

// One member of an object: its key and its value.
struct Member {
    Text first;
    Value second;

    Member() noexcept = default;
    Member(std::string_view key, Value value);
    Member(const Member& other);
    Member(Member&& other) noexcept : first(other.first), second(std::move(other.second)) { other.first = Text(); }
    Member& operator=(const Member& other);
    Member& operator=(Member&& other) noexcept;
    ~Member();
    bool operator==(const Member& other) const {
        return std::string_view(first) == std::string_view(other.first) && second == other.second;
    }
};

inline Array::iterator Array::end() { return p_ + n_; }
inline Array::const_iterator Array::end() const { return p_ + n_; }
inline std::reverse_iterator<Array::const_iterator> Array::rbegin() const {
    return std::reverse_iterator<const_iterator>(end());
}
inline std::reverse_iterator<Array::const_iterator> Array::rend() const {
    return std::reverse_iterator<const_iterator>(begin());
}
inline Value& Array::operator[](std::size_t i) { return p_[i]; }
inline const Value& Array::operator[](std::size_t i) const { return p_[i]; }
inline Value& Array::back() { return p_[n_ - 1]; }
inline const Value& Array::back() const { return p_[n_ - 1]; }
inline Object::const_iterator Object::end() const { return p_ + n_; }
inline Object::iterator Object::end() { return p_ + n_; }

template <class It>
    requires(!std::is_integral_v<It>)
Array::iterator Array::insert(const_iterator at, It first, It last) {
    const std::size_t i = static_cast<std::size_t>(at - p_);
    std::size_t k = i;
    for (; first != last; ++first) insert(p_ + k++, Value(*first));
    return p_ + i;
}

template <class... A>
Value& Array::emplace_back(A&&... args) {
    Value v(std::forward<A>(args)...);
    push_back(std::move(v));
    return back();
}

}  // namespace vantoril::json
