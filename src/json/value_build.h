#pragma once
// How the parser builds a document: the arena its top value owns, and values
// whose strings and containers are borrowed from that arena.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "json/value.h"

namespace vantoril::json {

// Bump allocation in chunks that are freed all at once.
class Arena {
public:
    // The arena lives at the start of its first chunk.
    static Arena* create(std::size_t first_chunk);
    static void destroy(Arena* arena) noexcept;
    // Zeroes every chunk but the arena's own record (for secrets).
    void wipe() noexcept;

    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(end_ - cur_) < bytes) add_chunk(bytes);
        void* p = cur_;
        cur_ += bytes;
        return p;
    }

    // Room for at least `bytes` at the cursor, to be written before commit().
    char* reserve(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - cur_) < bytes) add_chunk(bytes);
        return cur_;
    }
    std::size_t room() const { return static_cast<std::size_t>(end_ - cur_); }
    void commit(std::size_t bytes) { cur_ += (bytes + 7) & ~std::size_t{7}; }

private:
    struct Chunk {
        Chunk* next;
        std::size_t size;
    };
    void add_chunk(std::size_t at_least);

    char* cur_ = nullptr;
    char* end_ = nullptr;
    Chunk* chunks_ = nullptr;
    std::size_t next_size_ = 0;
};

class DocumentBuilder {
public:
    static_assert(sizeof(Value) == 24);
    static_assert(sizeof(Member) == 40);

    // A string whose bytes stay where they are (in the arena) or, when short,
    // inline: then sixteen bytes at p are readable, copied whole.
    static void borrowed_string(Value& v, const char* p, std::size_t n) {
        v.kind_ = static_cast<std::uint64_t>(Kind::String);
        if (n <= 16) {
            if (n) std::memcpy(v.inline_, p, 16);
            v.str_ = Value::kInline | n;
        } else {
            v.s_.p = p;
            v.s_.n = n;
            v.str_ = 0;
        }
    }
    static void borrowed_array(Value& v, Value* p, std::uint32_t n) {
        v.kind_ = static_cast<std::uint64_t>(Kind::Array);
        v.a_.p_ = p;
        v.a_.n_ = n;
        v.a_.cap_ = 0;
    }
    static void borrowed_object(Value& v, Member* p, std::uint32_t n) {
        v.kind_ = static_cast<std::uint64_t>(Kind::Object);
        v.o_.p_ = p;
        v.o_.n_ = n;
        v.o_.cap_ = 0;
    }
    // Places a built value (borrowed parts only) into out, which then owns the arena.
    static void adopt(Value& out, Value& built, Arena* arena) noexcept {
        Value taken;
        std::memcpy(static_cast<void*>(&taken), static_cast<const void*>(&built), sizeof(Value));
        taken.arena_ = reinterpret_cast<std::uintptr_t>(arena);
        out = std::move(taken);
    }
};

}  // namespace vantoril::json
