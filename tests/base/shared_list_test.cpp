// A shared list behaves as a vector of its elements, whatever is done to its
// copies: a change to one copy never shows in another.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/shared_list.h"

namespace vantoril::base {
namespace {

using List = SharedList<std::string>;

std::vector<std::string> items_of(const List& list) { return {list.begin(), list.end()}; }

void expect_same(const List& list, const std::vector<std::string>& model, const std::string& step) {
    ASSERT_EQ(list.size(), model.size()) << step;
    EXPECT_EQ(items_of(list), model) << step;
    // Every chunk but the last is full.
    for (std::size_t c = 0; c + 1 < list.chunk_count(); ++c) EXPECT_EQ(list.chunk(c).items.size(), List::kChunk) << step;
    EXPECT_EQ(list.chunk_count(), (model.size() + List::kChunk - 1) / List::kChunk) << step;
}

// Random pushes, removals, edits and resizes on a list and a copy of it taken
// along the way, each checked against a vector doing the same.
TEST(SharedList, ActsAsAVectorAndItsCopiesStayApart) {
    std::mt19937 random(7);
    List list;
    std::vector<std::string> model;
    std::vector<std::pair<List, std::vector<std::string>>> copies;
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(random() % 10);
        const std::string name = "step " + std::to_string(step) + " op " + std::to_string(op);
        if (op < 5) {
            const std::string item = "item-with-a-long-name-" + std::to_string(step);
            list.push_back(item);
            model.push_back(item);
        } else if (op == 5 && !model.empty()) {
            // Removals anywhere, a few at a time, or none.
            const std::size_t modulus = 2 + random() % 90, offset = random() % modulus;
            std::vector<std::string> kept;
            for (std::size_t i = 0; i < model.size(); ++i)
                if (i % modulus != offset) kept.push_back(model[i]);
            const std::size_t removed =
                list.erase_where([&](std::size_t i) { return i % modulus == offset; });
            EXPECT_EQ(removed, model.size() - kept.size()) << name;
            model = kept;
        } else if (op == 6 && !model.empty()) {
            const std::size_t at = random() % model.size();
            list.edit(at) = "edited-" + std::to_string(step);
            model[at] = "edited-" + std::to_string(step);
        } else if (op == 7) {
            const std::size_t to = model.empty() ? 3 : random() % (model.size() + 3);
            list.resize(to);
            model.resize(to);
        } else if (op == 8) {
            copies.emplace_back(list, model);
            if (copies.size() > 6) copies.erase(copies.begin());
        } else if (op == 9 && !copies.empty()) {
            // A copy changed in its turn leaves the list alone.
            auto& [copy, copy_model] = copies[random() % copies.size()];
            copy.push_back("copy-" + std::to_string(step));
            copy_model.push_back("copy-" + std::to_string(step));
        }
        expect_same(list, model, name);
        if (::testing::Test::HasFailure()) return;
    }
    for (const auto& [copy, copy_model] : copies) expect_same(copy, copy_model, "a copy at the end");
    EXPECT_TRUE(List(list) == list);
}

TEST(SharedList, AssignsComparesAndIteratesBackwards) {
    List list{"a", "b"};
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"a", "b"}));
    list.assign(130, "x");
    EXPECT_EQ(list.size(), 130u);
    EXPECT_EQ(list.chunk_count(), 3u);
    List other = list;
    EXPECT_TRUE(other == list);
    other.edit(129) = "y";
    EXPECT_FALSE(other == list);
    EXPECT_EQ(list.back(), "x");
    EXPECT_EQ(*other.rbegin(), "y");
    list = {"z"};
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"z"}));
    EXPECT_EQ(list.front(), "z");
}

// A chunk's kept text is written once, and a change to the chunk (in the list
// or in a copy that then owns it) drops it from the changed one only.
TEST(SharedList, AChunksTextIsKeptUntilItChanges) {
    List list;
    for (int i = 0; i < 70; ++i) list.push_back(std::to_string(i));
    int writes = 0;
    const auto write =
        [&](const std::vector<std::string>& items) -> std::optional<std::shared_ptr<const std::string>> {
        ++writes;
        return std::make_shared<const std::string>(items.front() + ".." + items.back());
    };
    EXPECT_EQ(**list.chunk_text(0, 1, write), "0..63");
    EXPECT_EQ(**list.chunk_text(0, 1, write), "0..63");
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(**list.chunk_text(0, 2, write), "0..63") << "another key is written apart";
    EXPECT_EQ(writes, 2);
    List copy = list;
    copy.edit(63) = "changed";
    EXPECT_EQ(**copy.chunk_text(0, 1, write), "0..changed");
    EXPECT_EQ(**list.chunk_text(0, 1, write), "0..63");
    EXPECT_EQ(writes, 3);
    list.edit(0) = "first";
    EXPECT_EQ(**list.chunk_text(0, 1, write), "first..63");
    EXPECT_EQ(writes, 4);
}


// Removals from the front leave the first chunk short: random pushes, front
// removals, removals anywhere, edits and resizes on a list and its copies,
// each checked against a vector; only the first and last chunks may be short.
TEST(SharedList, RemovalsFromTheFrontKeepTheOtherChunks) {
    std::mt19937 random(11);
    List list;
    std::vector<std::string> model;
    std::vector<std::pair<List, std::vector<std::string>>> copies;
    int short_and_long = 0;
    const auto check = [](const List& l, const std::vector<std::string>& m, const std::string& step) {
        ASSERT_EQ(l.size(), m.size()) << step;
        EXPECT_EQ(items_of(l), m) << step;
        for (std::size_t i = 0; i < m.size(); ++i) ASSERT_EQ(l[i], m[i]) << step << " at " << i;
        for (std::size_t c = 1; c + 1 < l.chunk_count(); ++c) EXPECT_EQ(l.chunk(c).items.size(), List::kChunk) << step;
        std::size_t held = 0;
        for (std::size_t c = 0; c < l.chunk_count(); ++c) {
            EXPECT_FALSE(l.chunk(c).items.empty()) << step;
            held += l.chunk(c).items.size();
        }
        EXPECT_EQ(held, m.size()) << step;
    };
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(random() % 10);
        const std::string name = "step " + std::to_string(step) + " op " + std::to_string(op);
        if (op < 5) {
            const std::string item = "item-" + std::to_string(step);
            list.push_back(item);
            model.push_back(item);
        } else if (op == 5) {
            // Mostly a few at a time, now and then across chunks.
            const std::size_t n = random() % (random() % 64 == 0 ? model.size() + 2 : model.size() / 32 + 2);
            list.erase_front(n);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
        } else if (op == 6 && !model.empty()) {
            const std::size_t at = random() % model.size();
            list.erase_where([&](std::size_t i) { return i == at; });
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op == 7 && !model.empty()) {
            const std::size_t at = random() % model.size();
            list.edit(at) = "edited-" + std::to_string(step);
            model[at] = "edited-" + std::to_string(step);
        } else if (op == 8) {
            const std::size_t to = model.size() + 2 - std::min<std::size_t>(model.size() + 2, random() % 6);
            list.resize(to);
            model.resize(to);
        } else if (op == 9) {
            copies.emplace_back(list, model);
            if (copies.size() > 6) copies.erase(copies.begin());
            auto& [copy, copy_model] = copies[random() % copies.size()];
            copy.erase_front(1);
            if (!copy_model.empty()) copy_model.erase(copy_model.begin());
            copy.push_back("copy-" + std::to_string(step));
            copy_model.push_back("copy-" + std::to_string(step));
        }
        check(list, model, name);
        if (::testing::Test::HasFailure()) return;
        if (list.chunk_count() > 1 && list.chunk(0).items.size() < List::kChunk) ++short_and_long;
    }
    for (const auto& [copy, copy_model] : copies) check(copy, copy_model, "a copy at the end");
    EXPECT_GT(short_and_long, 1000) << "steps with a short first chunk and another after it";
}

// Lists of the same elements are equal however their chunks fall, and a front
// removal drops the kept text of the first chunk only.
TEST(SharedList, AFrontRemovalRewritesOnlyTheFirstChunk) {
    List list;
    for (int i = 0; i < 150; ++i) list.push_back(std::to_string(i));
    int writes = 0;
    const auto write =
        [&](const std::vector<std::string>& items) -> std::optional<std::shared_ptr<const std::string>> {
        ++writes;
        return std::make_shared<const std::string>(items.front() + ".." + items.back());
    };
    for (std::size_t c = 0; c < list.chunk_count(); ++c) (void)list.chunk_text(c, 1, write);
    EXPECT_EQ(writes, 3);
    List copy = list;
    copy.erase_front(10);
    EXPECT_EQ(**copy.chunk_text(0, 1, write), "10..63");
    EXPECT_EQ(**copy.chunk_text(1, 1, write), "64..127");
    EXPECT_EQ(**copy.chunk_text(2, 1, write), "128..149");
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(**list.chunk_text(0, 1, write), "0..63") << "the list the copy came from keeps its text";
    copy.erase_front(60);
    EXPECT_EQ(copy.chunk_count(), 2u);
    EXPECT_EQ(copy.front(), "70");
    EXPECT_EQ(**copy.chunk_text(0, 1, write), "70..127");
    EXPECT_EQ(writes, 5);

    List same;
    for (int i = 70; i < 150; ++i) same.push_back(std::to_string(i));
    EXPECT_TRUE(same == copy);
    same.edit(79) = "other";
    EXPECT_FALSE(same == copy);
    copy.erase_front(copy.size());
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.chunk_count(), 0u);
}

}  // namespace
}  // namespace vantoril::base
