/*
 * Stores JSON values and the arena memory that parsed documents borrow from. Arrays and objects
 * share the Slots helper, in which a capacity of zero with elements present marks storage borrowed
 * from an arena; such storage is deep-copied before it is changed and is not freed by its
 * container. Elements are shifted and regrown as raw bytes, so constructors and destructors run
 * only where ownership begins or ends. Assignments first build the new contents aside, then
 * release the old ones and take the new bits, because the source may lie inside the target.
 * Objects stay sorted by key, which their binary searches depend on.
 */
#include "json/value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <variant>

#include "json/value_build.h"

namespace vantoril::json {
namespace {

// Values and members move by their bytes: none points into itself.
void relocate(void* to, const void* from, std::size_t bytes) {
    // The regions may overlap, as when insert shifts a tail by one slot, hence memmove. The test
    // keeps null pointers of empty containers away from it.
    if (bytes) std::memmove(to, from, bytes);
}

// An empty string gives null rather than an allocation, so Member can take a non-null key pointer
// as the sign that there is something to free.
char* copy_bytes(std::string_view s) {
    if (s.empty()) return nullptr;
    auto* p = static_cast<char*>(::operator new(s.size()));
    std::memcpy(p, s.data(), s.size());
    return p;
}

// Counts and capacities are stored in 32 bits; a larger size throws here instead of being cut
// short.
std::uint32_t checked_count(std::size_t n) {
    if (n > 0xFFFFFFFFu) throw std::length_error("JSON container too large");
    return static_cast<std::uint32_t>(n);
}

// The storage of an array or an object: n elements at p with room for cap, or
// borrowed from a document's arena (no room of its own).
template <class E>
struct Slots {
    // References to the container's own fields, so a temporary Slots changes the Array or Object
    // it was made from.
    E*& p;
    std::uint32_t& n;
    std::uint32_t& cap;

    bool borrowed() const { return cap == 0 && n != 0; }
    // The target must be empty, since elements are built from index n on. Copying an element
    // copies its strings and children too, so nothing in the result points into an arena.
    void copy_from(const E* from, std::uint32_t count) {
        if (count == 0) return;
        p = static_cast<E*>(::operator new(sizeof(E) * count));
        cap = count;
        for (std::uint32_t i = 0; i < count; ++i) new (p + n++) E(from[i]);
    }
    // Takes other's elements; borrowed ones are copied, as a move may outlive their document.
    void take(Slots other) {
        if (other.borrowed()) {
            copy_from(other.p, other.n);
            return;
        }
        // The target's old fields are overwritten without being freed, so callers pass an empty or
        // already destroyed container.
        p = std::exchange(other.p, nullptr);
        n = std::exchange(other.n, 0);
        cap = std::exchange(other.cap, 0);
    }
    // Borrowed elements get no destructor call, which matters for Member: its destructor frees any
    // non-null key, and a borrowed key lies in an arena.
    void destroy() {
        if (cap == 0) return;  // empty, or borrowed
        for (std::uint32_t i = 0; i < n; ++i) p[i].~E();
        ::operator delete(p);
        p = nullptr;
        n = cap = 0;
    }
    // Makes room for at least `need` elements and leaves the storage owned; for borrowed storage
    // `need` must be no less than n. Capacity at least doubles, with a floor of 4: from 0 a need
    // of 1 gives 4, and from 4 a need of 5 gives 8.
    void grow(std::size_t need) {
        if (need <= cap && !borrowed()) return;
        const std::size_t room = std::max<std::size_t>({need, std::size_t{cap} * 2, 4});
        auto* to = static_cast<E*>(::operator new(sizeof(E) * checked_count(room)));
        if (borrowed()) {
            // The const cast picks the copy constructor. Member's move constructor would carry the
            // arena's key pointer into an owned element, which would later try to free it.
            for (std::uint32_t i = 0; i < n; ++i) new (to + i) E(static_cast<const E&>(p[i]));
        } else {
            // Ownership travels with the bytes, so the old block is freed without destroying its
            // elements.
            relocate(to, p, sizeof(E) * n);
            if (cap) ::operator delete(p);
        }
        p = to;
        cap = static_cast<std::uint32_t>(room);
    }
};

// string_view compares chars as unsigned bytes, so bytes from 0x80 up sort after ASCII. Every
// search and sort of members must use this same order.
bool key_less(const Member& m, std::string_view key) { return std::string_view(m.first) < key; }

}  // namespace

// ---- Arena

Arena* Arena::create(std::size_t first_chunk) {
    // Chunk sizes are whole 8-byte words, as commit() rounds up to one: a commit
    // of no more than the room then stays inside the chunk.
    const std::size_t size = (std::max<std::size_t>(first_chunk, 256) + sizeof(Chunk) + sizeof(Arena) + 7) & ~std::size_t{7};
    void* block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    if (reinterpret_cast<std::uintptr_t>(block) >> 48) std::abort();  // the top value keeps 48 bits of it
    auto* chunk = static_cast<Chunk*>(block);
    chunk->next = nullptr;
    chunk->size = size;
    // The arena record sits inside its first chunk, just after the chunk header, and is freed
    // together with that chunk.
    auto* arena = new (static_cast<char*>(block) + sizeof(Chunk)) Arena();
    arena->chunks_ = chunk;
    arena->cur_ = static_cast<char*>(block) + sizeof(Chunk) + sizeof(Arena);
    arena->end_ = static_cast<char*>(block) + size;
    arena->next_size_ = size * 2;
    return arena;
}

// Chunks are linked newest first, so the chunk holding the arena record is freed last. `next` is
// read before the free, as it lies in the freed block.
void Arena::destroy(Arena* arena) noexcept {
    Chunk* chunk = arena->chunks_;
    while (chunk) {
        Chunk* next = chunk->next;
        std::free(chunk);
        chunk = next;
    }
}

// Zeroes the whole payload of each chunk, used or not, but keeps the chunk headers and the arena
// record, which destroy() still needs.
void Arena::wipe() noexcept {
    for (Chunk* chunk = chunks_; chunk; chunk = chunk->next) {
        char* from = reinterpret_cast<char*>(chunk) + sizeof(Chunk);
        if (chunk->next == nullptr) from += sizeof(Arena);  // the first chunk holds this record
        explicit_bzero(from, chunk->size - static_cast<std::size_t>(from - reinterpret_cast<char*>(chunk)));
    }
}

// Starts a new chunk, giving up whatever room was left in the current one. The size is the larger
// of the doubled size and the request plus header, rounded up to 8: 261 becomes 264. If malloc
// fails, it throws before any field has changed.
void Arena::add_chunk(std::size_t at_least) {
    const std::size_t size = (std::max(next_size_, at_least + sizeof(Chunk)) + 7) & ~std::size_t{7};
    void* block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    auto* chunk = static_cast<Chunk*>(block);
    chunk->next = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    cur_ = static_cast<char*>(block) + sizeof(Chunk);
    end_ = static_cast<char*>(block) + size;
    next_size_ = size * 2;
}

// ---- Value

void Value::throw_kind() { throw std::bad_variant_access(); }

void Value::init_string(std::string_view s) {
    kind_ = static_cast<std::uint64_t>(Kind::String);
    // Up to 16 bytes fit in inline_ and need no allocation. The length shares a byte with the
    // flag: 5 bytes give 0x85, 16 give 0x90, and an empty string 0x80.
    if (s.size() <= 16) {
        if (!s.empty()) std::memcpy(inline_, s.data(), s.size());
        str_ = kInline | s.size();
    } else {
        s_.p = copy_bytes(s);
        s_.n = s.size();
        str_ = kOwned;
    }
}

// u_(0) gives the union a first member; the Array is then constructed over it. Moving from `a`
// takes owned storage and copies borrowed storage.
Value::Value(Array a) noexcept : u_(0) {
    new (&a_) Array(std::move(a));
    kind_ = static_cast<std::uint64_t>(Kind::Array);
}

Value::Value(Object o) noexcept : u_(0) {
    new (&o_) Object(std::move(o));
    kind_ = static_cast<std::uint64_t>(Kind::Object);
}

// Does not touch arena_, so a copy never owns or shares the source's arena. The default case
// carries null, bool and the numbers through the 8 bytes of u_.
void Value::copy_from(const Value& other) {
    switch (other.kind()) {
        case Kind::String: init_string(other.as_string()); return;
        case Kind::Array:
            new (&a_) Array(other.a_);
            kind_ = static_cast<std::uint64_t>(Kind::Array);
            return;
        case Kind::Object:
            new (&o_) Object(other.o_);
            kind_ = static_cast<std::uint64_t>(Kind::Object);
            return;
        default:
            u_ = other.u_;
            kind_ = other.kind_;
            return;
    }
}

// Overwrites this value without freeing anything, so it must be null or released beforehand. An
// arena moves along with the bits, and clearing the source's fields keeps it from being freed
// twice.
void Value::steal(Value& other) noexcept {
    relocate(this, &other, sizeof(Value));
    other.kind_ = static_cast<std::uint64_t>(Kind::Null);
    other.str_ = 0;
    other.arena_ = 0;
}

// Looks only at the top level. Inline strings count as owned, since their bytes are in the value
// itself.
bool Value::borrows() const {
    switch (kind()) {
        case Kind::String: return !(str_ & kInline) && !(str_ & kOwned);
        case Kind::Array: return a_.borrowed();
        case Kind::Object: return o_.borrowed();
        default: return false;
    }
}

Value::Value(const Value& other) : u_(0) { copy_from(other); }

Value::Value(Value&& other) noexcept : u_(0) {
    // A document's top value hands over its arena; a part of a document is copied.
    if (other.arena_ != 0 || !other.borrows()) steal(other);
    else copy_from(other);
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copying comes first because `other` may be a child of this value, which release() would
        // destroy. A copy that throws also leaves this value as it was.
        Value copy(other);
        release();
        steal(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Value taken(std::move(other));  // other may lie inside this value
        release();
        steal(taken);
    }
    return *this;
}

void Value::own_slow() {
    Value copy;
    copy.copy_from(*this);
    // A document's arena stays until its top value goes, so that references
    // taken into it before stay readable.
    const std::uint64_t arena = arena_;
    // Cleared so that release() does not destroy the arena, and put back after steal(), which
    // overwrites the field with the copy's zero. Afterwards the value owns its contents and an
    // arena it no longer reads from.
    arena_ = 0;
    release();
    steal(copy);
    arena_ = arena;
}

// Leaves a null value with no arena, so a second call, or the destructor after it, finds nothing
// to free.
void Value::release() noexcept {
    // Borrowed parts free nothing; the arena goes with the top value that owns it.
    switch (kind()) {
        case Kind::String:
            if (!(str_ & kInline) && (str_ & kOwned)) ::operator delete(const_cast<char*>(s_.p));
            break;
        case Kind::Array: a_.~Array(); break;
        case Kind::Object: o_.~Object(); break;
        default: break;
    }
    if (arena_ != 0) {
        Arena::destroy(reinterpret_cast<Arena*>(static_cast<std::uintptr_t>(arena_)));
        arena_ = 0;
    }
    kind_ = static_cast<std::uint64_t>(Kind::Null);
    str_ = 0;
}

void Value::set_string(std::string_view s) {
    Value text(s);  // s may lie inside this value
    release();
    steal(text);
}

// Reaches the elements directly rather than through as_array() or as_object(), which would first
// copy borrowed parts and leave the original bytes in place.
void Value::wipe_strings() noexcept {
    switch (kind()) {
        case Kind::String: {
            const bool in_line = str_ & kInline;
            // Through a volatile pointer so that the stores are not dropped as dead;
            // a document's own bytes are wiped where they lie.
            volatile char* bytes = in_line ? inline_ : const_cast<char*>(s_.p);
            const std::size_t n = in_line ? (str_ & kLengthMask) : s_.n;
            for (std::size_t i = 0; i < n; ++i) bytes[i] = 0;
            if (!in_line && (str_ & kOwned)) ::operator delete(const_cast<char*>(s_.p));
            // Now an inline string of length 0, so the pointer just freed is not used again.
            str_ = kInline;
            break;
        }
        case Kind::Array:
            for (std::uint32_t i = 0; i < a_.n_; ++i) a_.p_[i].wipe_strings();
            break;
        case Kind::Object:
            for (std::uint32_t i = 0; i < o_.n_; ++i) o_.p_[i].second.wipe_strings();
            break;
        default: break;
    }
    // What the arena still holds is an old copy of this value's parts.
    if (arena_ != 0 && !borrows()) reinterpret_cast<Arena*>(static_cast<std::uintptr_t>(arena_))->wipe();
}

// Kinds must match before contents are compared: the integer 1 and the float 1.0 are unequal.
bool Value::operator==(const Value& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::Null: return true;
        case Kind::Bool: return b_ == other.b_;
        case Kind::Unsigned: return u_ == other.u_;
        case Kind::Signed: return i_ == other.i_;
        // Ordinary floating-point comparison: NaN differs from itself, so a value holding one is
        // not equal to its own copy, while 0.0 equals -0.0.
        case Kind::Float: return f_ == other.f_;
        case Kind::String: return std::string_view(as_string()) == std::string_view(other.as_string());
        case Kind::Array: return a_ == other.a_;
        case Kind::Object: return o_ == other.o_;
    }
    return false;
}

// ---- Array

Array::Array(std::initializer_list<Value> values) {
    reserve(values.size());
    for (const Value& v : values) new (p_ + n_++) Value(v);
}

Array::Array(std::size_t n, const Value& v) {
    reserve(n);
    while (n_ < n) new (p_ + n_++) Value(v);
}

Array::Array(std::vector<Value> values) {
    reserve(values.size());
    for (Value& v : values) new (p_ + n_++) Value(std::move(v));
}

Array::Array(const Array& other) { Slots<Value>{p_, n_, cap_}.copy_from(other.p_, other.n_); }

Array::Array(Array&& other) noexcept { Slots<Value>{p_, n_, cap_}.take({other.p_, other.n_, other.cap_}); }

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        Array copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        // `other` may belong to an element of this array, so its contents are taken out before the
        // elements are destroyed.
        Array taken(std::move(other));
        destroy_owned();
        Slots<Value>{p_, n_, cap_}.take({taken.p_, taken.n_, taken.cap_});
    }
    return *this;
}

Array::~Array() { destroy_owned(); }

void Array::destroy_owned() { Slots<Value>{p_, n_, cap_}.destroy(); }

void Array::grow(std::size_t need) { Slots<Value>{p_, n_, cap_}.grow(need); }

Value& Array::at(std::size_t i) {
    if (i >= n_) throw std::out_of_range("JSON array index out of range");
    return p_[i];
}

const Value& Array::at(std::size_t i) const {
    if (i >= n_) throw std::out_of_range("JSON array index out of range");
    return p_[i];
}

// On a borrowed array even a small n leads to an owned copy; taking the larger of n and n_ makes
// room for all present elements.
void Array::reserve(std::size_t n) {
    if (n > cap_ || borrowed()) grow(std::max<std::size_t>(n, n_));
}

void Array::push_back(const Value& v) {
    Value copy(v);
    push_back(std::move(copy));
}

void Array::push_back(Value&& v) {
    // Growing may free the storage v lies in, so it is emptied into a local first.
    Value taken(std::move(v));  // v may lie inside this array
    if (n_ == cap_ || borrowed()) grow(std::size_t{n_} + 1);
    // A null value is built in the raw slot for steal() to overwrite. If a whole document was
    // pushed, its arena moves into the element with it.
    new (p_ + n_) Value();
    p_[n_].steal(taken);
    ++n_;
}

// The array must not be empty; n_ - 1 would wrap around.
void Array::pop_back() {
    p_[n_ - 1].~Value();
    --n_;
}

// An owned array keeps its capacity for reuse; a borrowed one just forgets the arena's storage.
void Array::clear() {
    if (borrowed()) {
        p_ = nullptr;
        n_ = 0;
        return;
    }
    for (std::uint32_t i = 0; i < n_; ++i) p_[i].~Value();
    n_ = 0;
}

void Array::resize(std::size_t n) {
    if (n < n_) {
        erase(p_ + n, p_ + n_);
        return;
    }
    // Does nothing when the capacity already suffices; the new elements are nulls.
    grow(n);
    while (n_ < n) new (p_ + n_++) Value();
}

Array::iterator Array::insert(const_iterator at, Value v) {
    // Kept as an index because grow() may move the storage and leave `at` dangling.
    const std::size_t i = static_cast<std::size_t>(at - p_);
    if (n_ == cap_ || borrowed()) grow(std::size_t{n_} + 1);
    // With 3 elements and i = 1, elements 1 and 2 move to 2 and 3. Slot 1 then holds stale bytes,
    // so it is constructed afresh, not assigned to or destroyed.
    relocate(p_ + i + 1, p_ + i, sizeof(Value) * (n_ - i));
    new (p_ + i) Value();
    p_[i].steal(v);
    ++n_;
    return p_ + i;
}

Array::iterator Array::erase(const_iterator at) { return erase(at, at + 1); }

Array::iterator Array::erase(const_iterator first, const_iterator last) {
    const std::size_t i = static_cast<std::size_t>(first - p_);
    const std::size_t k = static_cast<std::size_t>(last - first);
    // An empty range returns before the borrowed check, so it costs no copy.
    if (k == 0) return p_ + i;
    if (borrowed()) grow(n_);
    // Erasing 2 of 5 elements at i = 1 destroys 1 and 2, then moves 3 and 4 down to 1 and 2. The
    // bytes left at the end are not destroyed, as their owners now live lower down.
    for (std::size_t j = i; j < i + k; ++j) p_[j].~Value();
    relocate(p_ + i, p_ + i + k, sizeof(Value) * (n_ - i - k));
    n_ -= static_cast<std::uint32_t>(k);
    return p_ + i;
}

bool Array::operator==(const Array& other) const {
    if (n_ != other.n_) return false;
    for (std::uint32_t i = 0; i < n_; ++i) {
        if (!(p_[i] == other.p_[i])) return false;
    }
    return true;
}

// ---- Member

Member::Member(std::string_view key, Value value) : first(copy_bytes(key), key.size()), second(std::move(value)) {}

Member::Member(const Member& other) : first(copy_bytes(other.first), other.first.size()), second(other.second) {}

Member& Member::operator=(const Member& other) {
    if (this != &other) {
        Member copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Frees the old key and takes over the other's pointer, which is then cleared so that only one
// member frees it.
Member& Member::operator=(Member&& other) noexcept {
    if (this != &other) {
        if (first.data()) ::operator delete(const_cast<char*>(first.data()));
        first = other.first;
        other.first = Text();
        second = std::move(other.second);
    }
    return *this;
}

Member::~Member() {
    // A non-null key is taken to be owned. Members borrowed from an arena do not get here, because
    // Slots::destroy() skips them.
    if (first.data()) ::operator delete(const_cast<char*>(first.data()));
}

// ---- Object

Object::Object(const Object& other) { Slots<Member>{p_, n_, cap_}.copy_from(other.p_, other.n_); }

Object::Object(Object&& other) noexcept { Slots<Member>{p_, n_, cap_}.take({other.p_, other.n_, other.cap_}); }

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        Object taken(std::move(other));
        destroy_owned();
        Slots<Member>{p_, n_, cap_}.take({taken.p_, taken.n_, taken.cap_});
    }
    return *this;
}

Object::~Object() { destroy_owned(); }

void Object::destroy_owned() { Slots<Member>{p_, n_, cap_}.destroy(); }

void Object::grow(std::size_t need) { Slots<Member>{p_, n_, cap_}.grow(need); }

// Reads borrowed members in place, without copying.
const Value* Object::find(std::string_view key) const {
    const Member* it = std::lower_bound(begin(), end(), key, key_less);
    return it != end() && std::string_view(it->first) == key ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
    // The caller may write through the result, so the object first owns its members, even if the
    // key then proves absent. Pointers from the const find() on a borrowed object still refer to
    // the arena's copy.
    if (borrowed()) grow(n_);
    Member* it = std::lower_bound(begin(), end(), key, key_less);
    return it != end() && std::string_view(it->first) == key ? &it->second : nullptr;
}

// The returned reference holds until members are next inserted or erased, as both shift or
// reallocate the storage.
Value& Object::set(std::string_view key, Value value) {
    if (borrowed()) grow(n_);
    Member* it = std::lower_bound(begin(), end(), key, key_less);
    if (it != end() && std::string_view(it->first) == key) {
        it->second = std::move(value);
        return it->second;
    }
    // lower_bound gives the place that keeps the keys sorted; it is held as an index because
    // grow() may move the members.
    const std::size_t i = static_cast<std::size_t>(it - p_);
    Member member(key, std::move(value));  // key may lie inside this object
    if (n_ == cap_) grow(std::size_t{n_} + 1);
    relocate(p_ + i + 1, p_ + i, sizeof(Member) * (n_ - i));
    new (p_ + i) Member(std::move(member));
    ++n_;
    return p_[i].second;
}

bool Object::erase(std::string_view key) {
    if (borrowed()) grow(n_);
    Member* it = std::lower_bound(begin(), end(), key, key_less);
    if (it == end() || std::string_view(it->first) != key) return false;
    const std::size_t i = static_cast<std::size_t>(it - p_);
    p_[i].~Member();
    // The members after the erased one move down a slot, which keeps the order without sorting.
    relocate(p_ + i, p_ + i + 1, sizeof(Member) * (n_ - i - 1));
    --n_;
    return true;
}

Object Object::from_entries(std::vector<Entry> entries) {
    auto less = [](const Entry& a, const Entry& b) { return std::string_view(a.first) < std::string_view(b.first); };
    // The sort must be stable so that equal keys keep their given order and the later one wins
    // below. For b:1, a:2, b:3 it gives a:2, b:1, b:3; the last entry then replaces the value of
    // b, leaving a:2, b:3 with kept = 2.
    if (!std::is_sorted(entries.begin(), entries.end(), less)) std::stable_sort(entries.begin(), entries.end(), less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && std::string_view(entries[kept - 1].first) == std::string_view(entries[i].first)) {
            entries[kept - 1].second = std::move(entries[i].second);
        } else {
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
    }
    entries.resize(kept);
    return from_sorted(std::move(entries));
}

// Unsorted or repeated keys would make later binary searches miss members. Storage is sized
// exactly, so the next new key makes it grow.
Object Object::from_sorted(std::vector<Entry> entries) {
    Object object;
    if (entries.empty()) return object;
    object.p_ = static_cast<Member*>(::operator new(sizeof(Member) * checked_count(entries.size())));
    object.cap_ = static_cast<std::uint32_t>(entries.size());
    for (Member& m : entries) new (object.p_ + object.n_++) Member(std::move(m));
    return object;
}

// Both sides are sorted with unique keys, so comparing position by position ignores the order in
// which members were added.
bool Object::operator==(const Object& other) const {
    if (n_ != other.n_) return false;
    for (std::uint32_t i = 0; i < n_; ++i) {
        if (!(p_[i] == other.p_[i])) return false;
    }
    return true;
}

}  // namespace vantoril::json
