/*
 * Draws JSON values and near copies of them from one seeded engine. value builds a fresh tree
 * whose depth falls by one at each level, and edit walks down an existing tree and calls value
 * where it needs new parts. The methods share the engine, so the order of calls decides the
 * results, and one added draw changes all that follow.
 */
#pragma once
// A seeded generator of document values and of small edits to them, so that
// every run checks the same few thousand cases.
#include <cstdint>
#include <random>
#include <string>

#include "json/value.h"

namespace vantoril::document_sync::testing {

class DocumentGenerator {
public:
    explicit DocumentGenerator(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's method to
    // the library, so another standard library may give other documents for the same seed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Joins zero to five whole pieces, so a multi-byte character is not cut in half.
    std::string text() {
        static const char* const pieces[] = {"a", "b", "é", "ß", "日本", "x", "🙂", " ", "\n", "q"};
        std::string out;
        for (int i = pick(6); i > 0; --i) out += pieces[pick(10)];
        return out;
    }

    json::Value value(int depth) {
        // With no depth left only cases 0 to 4 can come up, the ones without children, which ends
        // the recursion.
        switch (depth <= 0 ? pick(5) : pick(7)) {
            case 0: return json::Value();
            case 1: return json::Value(pick(2) == 0);
            case 2: return json::Value(static_cast<std::uint64_t>(pick(4)));
            // Gives -1, -2 or -3, or else the doubles 0, 0.5, 1 or 1.5, which partly equal the
            // unsigned numbers of case 2.
            case 3: return pick(2) ? json::Value(-1 - pick(3)) : json::Value(0.5 * pick(4));
            case 4: return json::Value(text());
            case 5: {
                json::Array a;
                for (int i = pick(5); i > 0; --i) a.push_back(value(depth - 1));
                return json::Value(std::move(a));
            }
            default: {
                json::Object o;
                for (int i = pick(5); i > 0; --i) o.set(std::string(1, static_cast<char>('a' + pick(6))), value(depth - 1));
                return json::Value(std::move(o));
            }
        }
    }

    // A value near the given one: a few members, elements or characters changed.
    json::Value edit(const json::Value& v, int depth) {
        // The result may equal the input: of the edits that stop here, two in three return v as it
        // is.
        if (pick(4) == 0 || depth <= 0) return pick(3) == 0 ? value(depth) : v;
        if (v.is_object()) {
            json::Value out = v;
            json::Object& o = out.as_object();
            const int action = pick(3);
            // The same six keys that value uses, so an edit often meets a member that exists.
            const std::string key(1, static_cast<char>('a' + pick(6)));
            if (action == 0) o.erase(key);
            else if (const json::Value* member = o.find(key)) o.set(key, edit(*member, depth - 1));
            else o.set(key, value(depth - 1));
            return out;
        }
        if (v.is_array()) {
            json::Value out = v;
            json::Array& a = out.as_array();
            // An empty array stays unchanged unless the action is 1; the insert can also land at
            // the end.
            const int action = pick(3);
            if (action == 0 && !a.empty()) a.erase(a.begin() + pick(static_cast<int>(a.size())));
            else if (action == 1) a.insert(a.begin() + pick(static_cast<int>(a.size()) + 1), value(depth - 1));
            else if (!a.empty()) {
                const int i = pick(static_cast<int>(a.size()));
                a[static_cast<std::size_t>(i)] = edit(a[static_cast<std::size_t>(i)], depth - 1);
            }
            return out;
        }
        if (v.is_string()) {
            std::string s(v.as_string());
            return json::Value(pick(2) ? s + text() : text() + s);
        }
        // Null, booleans and numbers have no parts to edit, so a new value of whatever kind
        // replaces them.
        return value(depth);
    }

private:
    std::mt19937 rng_;
};

}  // namespace vantoril::document_sync::testing
