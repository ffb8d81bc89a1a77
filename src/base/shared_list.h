#pragma once
// A list whose copies share its elements in chunks of 64: a copy costs a
// pointer a chunk, and a change copies only the chunks it touches. Every
// chunk but the first and the last is full; the first is short only after
// erase_front. Each chunk keeps texts written from it (its elements as JSON,
// say), dropped when the chunk changes; a shared chunk never changes.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantoril::base {

template <class T> class SharedList {
public:
    static constexpr std::size_t kChunk = 64;
    using value_type = T;
    using size_type = std::size_t;

    struct Chunk {
        std::vector<T> items;
        // Written texts by key; read and filled under the lock, as copies of one
        // list may be written on two threads.
        mutable std::mutex lock;
        mutable std::vector<std::pair<int, std::shared_ptr<const std::string>>> texts;

        Chunk() = default;
        explicit Chunk(std::vector<T> v) : items(std::move(v)) {}
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        const_iterator(const SharedList* list, std::size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        reference operator[](difference_type n) const { return (*list_)[i_ + n]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { auto t = *this; ++i_; return t; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { auto t = *this; --i_; return t; }
        const_iterator& operator+=(difference_type n) { i_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { i_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

    private:
        const SharedList* list_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SharedList() = default;
    SharedList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    SharedList& operator=(std::initializer_list<T> items) {
        clear();
        assign(items.begin(), items.end());
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const {
        const std::size_t slot = i + head_;
        return chunks_[slot / kChunk]->items[slot % kChunk - (slot < kChunk ? head_ : 0)];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::size_t chunk_count() const { return chunks_.size(); }
    const Chunk& chunk(std::size_t c) const { return *chunks_[c]; }

    // The text kept for `key` of chunk c, written by `write` the first time:
    // `write` gives a result (a Result or an optional) holding a
    // shared_ptr<const std::string>, or a failure, which is not kept.
    template <class Write> auto chunk_text(std::size_t c, int key, Write&& write) const
        -> decltype(write(std::declval<const std::vector<T>&>())) {
        const Chunk& k = *chunks_[c];
        {
            std::lock_guard guard(k.lock);
            for (const auto& [held, text] : k.texts)
                if (held == key) return text;
        }
        auto written = write(k.items);
        if (!written) return written;
        std::lock_guard guard(k.lock);
        k.texts.emplace_back(key, *written);
        return written;
    }

    void clear() {
        chunks_.clear();
        size_ = 0;
        head_ = 0;
    }
    void reserve(std::size_t) {}
    void push_back(T item) { emplace_back(std::move(item)); }
    template <class... A> T& emplace_back(A&&... args) {
        if (chunks_.empty() || chunks_.back()->items.size() + (chunks_.size() == 1 ? head_ : 0) == kChunk) {
            auto fresh = std::make_shared<Chunk>();
            fresh->items.reserve(kChunk);
            chunks_.push_back(std::move(fresh));
        }
        T& made = own(chunks_.size() - 1).emplace_back(std::forward<A>(args)...);
        ++size_;
        return made;
    }
    // Gives this list chunks of its own, shared with no other list: for a copy
    // handed to another thread, so that no chunk is ever shared across threads.
    void detach() {
        for (std::shared_ptr<Chunk>& k : chunks_) k = std::make_shared<Chunk>(k->items);
    }
    // Element i to change: its chunk is made this list's own first.
    T& edit(std::size_t i) {
        const std::size_t slot = i + head_;
        return own(slot / kChunk)[slot % kChunk - (slot < kChunk ? head_ : 0)];
    }
    template <class It> void assign(It first, It last) {
        clear();
        for (; first != last; ++first) emplace_back(*first);
    }
    void assign(std::size_t n, const T& item) {
        clear();
        for (std::size_t i = 0; i < n; ++i) emplace_back(item);
    }
    void resize(std::size_t n) {
        if (n < size_) {
            erase_from(n, [](std::size_t) { return true; });
            return;
        }
        while (size_ < n) emplace_back();
    }
    // Removes the elements i for which drop(i) is true, keeping the order; the chunks
    // before the first one removed stay shared.
    template <class Drop> std::size_t erase_where(Drop&& drop) {
        std::size_t first = 0;
        while (first < size_ && !drop(first)) ++first;
        if (first == size_) return 0;
        return erase_from(first, drop);
    }

    // Removes the first n elements; of the chunks left only the first changes.
    void erase_front(std::size_t n) {
        n = std::min(n, size_);
        if (n == 0) return;
        if (n == size_) {
            clear();
            return;
        }
        const std::size_t slot = n + head_;
        chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(slot / kChunk));
        const std::size_t removed = slot % kChunk - (slot < kChunk ? head_ : 0);
        if (removed > 0) {
            std::vector<T>& first = own(0);
            first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(removed));
        }
        head_ = slot % kChunk;
        size_ -= n;
    }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.size_ != b.size_) return false;
        if (a.head_ != b.head_) return std::equal(a.begin(), a.end(), b.begin());
        for (std::size_t c = 0; c < a.chunks_.size(); ++c)
            if (a.chunks_[c] != b.chunks_[c] && a.chunks_[c]->items != b.chunks_[c]->items) return false;
        return true;
    }

private:
    // Chunk c's elements, unshared (copied when another list holds it), its texts dropped.
    std::vector<T>& own(std::size_t c) {
        std::shared_ptr<Chunk>& k = chunks_[c];
        if (k.use_count() != 1) {
            auto copy = std::make_shared<Chunk>(k->items);
            copy->items.reserve(kChunk);
            k = std::move(copy);
        } else {
            // Only this list holds it: its copies live on this thread (a copy
            // for another thread is detached first).
            std::lock_guard guard(k->lock);
            k->texts.clear();
        }
        return k->items;
    }
    // Rebuilds from the chunk the first removal falls in; the chunks before stay shared.
    template <class Drop> std::size_t erase_from(std::size_t first, Drop&& drop) {
        // The index of the first element of the chunk holding `first`.
        const std::size_t slot = first + head_;
        const std::size_t start = slot < kChunk ? 0 : slot - slot % kChunk - head_;
        std::vector<T> rest;
        rest.reserve(size_ - start);
        for (std::size_t i = start; i < size_; ++i)
            if (i < first || !drop(i)) rest.push_back((*this)[i]);
        const std::size_t removed = (size_ - start) - rest.size();
        chunks_.resize(start == 0 ? 0 : (start + head_) / kChunk);
        if (start == 0) head_ = 0;
        size_ = start;
        for (T& item : rest) emplace_back(std::move(item));
        return removed;
    }

    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::size_t size_ = 0;
    // Places missing at the front of the first chunk, left by erase_front.
    std::size_t head_ = 0;
};

}  // namespace vantoril::base
