/*
 * Tests the JSON value types from the memory under them upwards: the arena's chunk arithmetic, the
 * order of object keys, number kinds, array edits, and documents read by the parser. Most document
 * cases start from parsed(), which reads the same text afresh on each call, so a new result also
 * serves as the unchanged reference to compare with. They then copy, move, edit or wipe parts and
 * check that what was taken out or copied earlier still reads the same. Many strings lie on either
 * side of sixteen bytes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "json/text_reader.h"
#include "json/value.h"
#include "json/value_build.h"

namespace vantoril::json {
namespace {

// A document's arena hands out whole 8-byte words: whatever its first chunk's
// size, a commit of all the room reserved leaves none, never less than none,
// and the next block comes from a new chunk.
TEST(JsonArena, CommitsStayInsideTheirChunk) {
    // Fifty sizes in a row cover each remainder modulo 8 several times.
    for (std::size_t first = 250; first < 300; ++first) {
        Arena* arena = Arena::create(first);
        for (int round = 0; round < 3; ++round) {
            const std::size_t room = arena->room();
            EXPECT_EQ(room % 8, 0u) << first;
            arena->reserve(room);
            // One byte less than the room must still use it all up: with 248 bytes, a commit of
            // 247 is rounded up to 248 and leaves 0. The test for zero keeps the unsigned
            // subtraction from wrapping.
            arena->commit(room > 0 ? room - 1 : 0);
            EXPECT_EQ(arena->room(), 0u) << first;
            char* block = arena->reserve(16 + static_cast<std::size_t>(round));
            EXPECT_GE(arena->room(), 16u + static_cast<std::size_t>(round)) << first;
            // Takes a single word of the new chunk, so the next round starts from a partly used
            // one.
            arena->commit(1);
            (void)block;
        }
        Arena::destroy(arena);
    }
}

// Documents of every size around a string that ends where the first chunk
// does read whole (the arena's chunk follows the text's size).
TEST(JsonDocument, StringsFillingTheFirstChunkReadWhole) {
    for (std::size_t pad = 0; pad < 16; ++pad) {
        for (std::size_t length = 17; length < 80; length += 3) {
            std::string doc = "[" + std::string(pad, ' ');
            std::string expect;
            for (int i = 0; i < 40; ++i) {
                if (i) doc += ",";
                // Neighbours differ in letter, and mostly in length, so bytes read from the wrong
                // string show up. With length 17, i = 8 gives eighteen times 'i'.
                const std::string s(length + static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
                doc += "\"" + s + "\"";
                expect += s + ";";
            }
            doc += "]";
            auto read = parse_bytes(doc);
            // Stops before read-> is used on a failed result.
            ASSERT_TRUE(read.ok()) << read.error();
            std::string got;
            for (const Value& v : read->as_array()) got += std::string(v.as_string()) + ";";
            EXPECT_EQ(got, expect) << pad << " " << length;
        }
    }
}

TEST(JsonObject, KeysStaySortedByBytesAndLaterWins) {
    Object object;
    object.set("ab", 1);
    object.set("a_b", 2);
    object.set("Z", 3);
    object.set("a", 4);
    object.set("ab", 5);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object) keys.push_back(key);
    // Byte order puts 'Z' (5A) before 'a' (61), and '_' (5F) before 'b' (62), so "a_b" comes ahead
    // of "ab"; a prefix such as "a" comes before its extensions. The second set of "ab" replaces
    // the value instead of adding a member.
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "a_b", "ab"}));
    EXPECT_EQ(object.find("ab")->as_u64(), 5u);
    EXPECT_TRUE(object.erase("a"));
    EXPECT_FALSE(object.contains("a"));
}

TEST(JsonValue, IntegerClasses) {
    EXPECT_EQ(Value(7).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(-7).kind(), Kind::Signed);
    EXPECT_EQ(Value(std::uint64_t{18446744073709551615u}).as_u64(), 18446744073709551615u);
    EXPECT_EQ(Value(2.0).kind(), Kind::Float);
    // Equality looks at the kind as well as the amount, so a float never equals an integer here
    // even when both are two.
    EXPECT_NE(Value(2.0), Value(2));
}

}  // namespace
}  // namespace vantoril::json

// A parsed document's parts live in memory its top value owns; these cases take
// parts out, change them and let the document go, in the orders callers use.
namespace vantoril::json {
namespace {

const char* const kDocument =
    R"({"zeta":[1,-2,3.5,"a string longer than sixteen bytes","short"],)"
    R"("alpha":{"b":true,"a":null,"b":false,"nested":["x","y\n\u00e9 escaped and long enough"]},)"
    R"("exactly_sixteen!":"0123456789abcdef","seventeen":"0123456789abcdefg","":""})";

Value parsed() {
    auto value = parse(kDocument);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one.
    EXPECT_TRUE(value.ok()) << value.error();
    return std::move(*value);
}

TEST(JsonDocument, ReadsStringsOfEveryLengthAndKeepsTheLaterKey) {
    const Value doc = parsed();
    ASSERT_TRUE(doc.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.as_object()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "alpha", "exactly_sixteen!", "seventeen", "zeta"}));
    EXPECT_EQ(doc.find("exactly_sixteen!")->as_string(), "0123456789abcdef");
    EXPECT_EQ(doc.find("seventeen")->as_string(), "0123456789abcdefg");
    EXPECT_EQ(doc.find("")->as_string(), "");
    const Value& alpha = *doc.find("alpha");
    EXPECT_FALSE(alpha.find("b")->as_bool());
    // Four members were written, but the two "b" entries count as one.
    EXPECT_EQ(alpha.as_object().size(), 3u);
    EXPECT_EQ(alpha.find("nested")->as_array()[1].as_string(), "y\n\u00e9 escaped and long enough");
    EXPECT_EQ(doc.find("zeta")->as_array()[3].as_string(), "a string longer than sixteen bytes");
}

TEST(JsonDocument, PartsTakenOutOutliveTheDocument) {
    Value copied;
    Value moved;
    Array elements;
    std::string text;
    {
        Value doc = parsed();
        copied = *doc.find("alpha");
        // This copy has to come before the move below, which takes element 3 out of the document;
        // elements[3] is expected to keep its own text afterwards.
        elements = doc.find("zeta")->as_array();
        text = doc.find("seventeen")->as_string();
        moved = std::move(doc.as_object().find("zeta")->as_array()[3]);
    }
    EXPECT_EQ(copied.find("nested")->as_array()[0].as_string(), "x");
    EXPECT_EQ(elements.size(), 5u);
    EXPECT_EQ(elements[3].as_string(), "a string longer than sixteen bytes");
    EXPECT_EQ(moved.as_string(), "a string longer than sixteen bytes");
    EXPECT_EQ(text, "0123456789abcdefg");
}

TEST(JsonDocument, MovedAndCopiedDocumentsStayEqual) {
    Value first = parsed();
    Value second = std::move(first);  // hands the document over whole
    EXPECT_TRUE(first.is_null());
    Value copy = second;
    EXPECT_EQ(copy, second);
    EXPECT_EQ(parsed(), second);
    second = Value();
    // The source has just been replaced, so the copy is compared with a fresh parse to show that
    // it doesn't lean on the old document.
    EXPECT_EQ(copy, parsed());
    std::vector<Value> many;
    for (int i = 0; i < 40; ++i) many.push_back(parsed());  // relocated as they grow
    for (const Value& v : many) EXPECT_EQ(v, copy);
}

TEST(JsonDocument, ChangesToAParsedDocumentLeaveOtherCopiesAlone) {
    const Value original = parsed();
    Value doc = parsed();
    Object& root = doc.as_object();
    root.set("added", "a new member with a long text");
    root.erase("seventeen");
    // Looked up after set and erase on root, so this reference isn't held across changes to the
    // object that contains it. The array then goes from 5 elements to 6, 5 and 6 again, which
    // leaves the 7 at index 5.
    Array& zeta = root.find("zeta")->as_array();
    zeta.push_back(Value(7));
    zeta.erase(zeta.begin());
    zeta.insert(zeta.begin(), Value("first"));
    root.find("alpha")->as_object().find("nested")->as_array().clear();
    EXPECT_EQ(doc.find("added")->as_string(), "a new member with a long text");
    EXPECT_EQ(doc.find("seventeen"), nullptr);
    EXPECT_EQ(doc.find("zeta")->as_array().size(), 6u);
    EXPECT_EQ(doc.find("zeta")->as_array()[0].as_string(), "first");
    EXPECT_EQ(doc.find("zeta")->as_array()[5].as_u64(), 7u);
    EXPECT_TRUE(doc.find("alpha")->find("nested")->as_array().empty());
    EXPECT_EQ(original, parsed());
    EXPECT_NE(original, doc);
}

// In each case the new content comes from inside the value being overwritten. The assignment must
// secure that part before it lets go of the old tree, or it would read released memory.
TEST(JsonDocument, AValueTakesOverOneOfItsOwnParts) {
    struct Case {
        const char* name;
        void (*take)(Value&);
    };
    const Case cases[] = {
        {"move", [](Value& v) { v = std::move(v.as_object().find("alpha")->as_object().find("nested")->as_array()); }},
        {"copy", [](Value& v) { v = *v.find("alpha")->find("nested"); }},
        {"string", [](Value& v) { v = std::move(v.as_object().find("zeta")->as_array()[3]); }},
        {"set_string", [](Value& v) { v.set_string(v.find("seventeen")->as_string()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value doc = parsed();
        c.take(doc);
        // "move" and "copy" leave the nested array; the other two leave a string, the long element
        // of zeta or the text of "seventeen".
        if (doc.is_array()) {
            EXPECT_EQ(doc.as_array()[1].as_string(), "y\n\u00e9 escaped and long enough");
        } else {
            EXPECT_TRUE(doc.as_string() == "a string longer than sixteen bytes" ||
                        doc.as_string() == "0123456789abcdefg");
        }
    }
}

TEST(JsonDocument, PartsSeenBeforeAChangeStayReadable) {
    Value doc = parsed();
    const Value* zeta = doc.find("zeta");
    const Text text = doc.find("seventeen")->as_string();
    doc.as_object().set("added", 1);  // the document's parts are copied out for the change
    EXPECT_EQ(zeta->as_array().size(), 5u);
    EXPECT_EQ(text, "0123456789abcdefg");
    // Compares contents, not addresses, as the change may have put the document's current array
    // elsewhere.
    EXPECT_EQ(doc.find("zeta")->as_array(), zeta->as_array());
}

TEST(JsonDocument, WipedStringsAreEmptyWhereverTheyLie) {
    // The second pass adds a member first, so the wipe must also reach strings that no longer lie
    // where the parser put them.
    for (bool changed : {false, true}) {
        Value doc = parsed();
        if (changed) doc.as_object().set("secret", "a secret longer than sixteen bytes");
        doc.wipe_strings();
        EXPECT_EQ(doc.find("seventeen")->as_string(), "");
        EXPECT_EQ(doc.find("zeta")->as_array()[3].as_string(), "");
        EXPECT_EQ(doc.find("alpha")->find("nested")->as_array()[1].as_string(), "");
        // Only the texts go: members, elements and numbers stay in place.
        EXPECT_EQ(doc.find("zeta")->as_array()[0].as_u64(), 1u);
    }
}

TEST(JsonArray, EditsKeepOrderAndOwnership) {
    Array a{Value(1), Value("one two three four five six"), Value(3)};
    a.insert(a.begin() + 1, Value(-1));
    a.emplace_back("tail");
    a.erase(a.begin(), a.begin() + 1);
    // The steps give [1, -1, long, 3], then "tail" at the end, then the loss of the first element:
    // [-1, long, 3, "tail"].
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].as_i64(), -1);
    EXPECT_EQ(a[1].as_string(), "one two three four five six");
    EXPECT_EQ(a.back().as_string(), "tail");
    // The argument refers into the array's own storage, so growth must not release or move that
    // element before it has been copied.
    a.push_back(a[1]);  // an element of itself
    EXPECT_EQ(a.back().as_string(), "one two three four five six");
    a.resize(2);
    EXPECT_EQ(a, (Array{Value(-1), Value("one two three four five six")}));
    a.pop_back();
    // Growing from one element fills the new places with nulls, which makes index 2 the last one
    // and at(3) the first that throws.
    a.resize(3);
    EXPECT_TRUE(a[2].is_null());
    EXPECT_THROW(a.at(3), std::out_of_range);
    EXPECT_THROW((void)Value(1).as_string(), std::bad_variant_access);
}

}  // namespace
}  // namespace vantoril::json
