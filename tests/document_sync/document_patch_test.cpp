#include "document_sync/document_patch.h"

#include <gtest/gtest.h>

#include "document_sync/generated_documents.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::document_sync {
namespace {

using json::Value;

Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : Value();
}

Patch patch(std::string_view text) {
    auto p = read_patch(parse(text));
    EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error());
    return p ? std::move(*p) : Patch{};
}

TEST(DocumentDiff, ApplyingTheDiffGivesTheNewValueForGeneratedPairs) {
    testing::DocumentGenerator gen(20240611);
    for (int i = 0; i < 4000; ++i) {
        const Value a = gen.value(4);
        const Value b = i % 3 == 0 ? gen.value(4) : gen.edit(gen.edit(a, 4), 4);
        const PatchList patches = diff_document_value(a, b);
        Value applied = a;
        ASSERT_TRUE(apply_document_patches(applied, patches)) << json::write_compact(a) << " -> " << json::write_compact(b);
        ASSERT_EQ(applied, b) << json::write_compact(a) << " -> " << json::write_compact(b) << " via "
                              << write_document_patch_list_json(patches);
        if (a == b) {
            EXPECT_TRUE(patches.empty());
        }
        // The written list reads back as the same patches.
        auto back = json::parse(write_document_patch_list_json(patches));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->as_array().size(), patches.size());
        for (std::size_t k = 0; k < patches.size(); ++k) EXPECT_EQ(*read_patch(back->as_array()[k]), patches[k]);
    }
}

TEST(DocumentDiff, SmallestEditsOfArraysStringsAndObjects) {
    struct Case {
        const char* from;
        const char* to;
        const char* patches;
    };
    const Case cases[] = {
        {"[1,2,3]", "[1,2,3]", "[]"},
        {"null", "{\"a\":1}", R"([{"op":"set","path":[],"value":{"a":1}}])"},
        {"[1,2,3]", "[1,9,3]", R"([{"op":"set","path":[1],"value":9}])"},
        {"[1,2,3]", "[1,3]", R"([{"op":"splice","path":[],"at":1,"delete":1,"items":[]}])"},
        {"[]", "[1]", R"([{"op":"splice","path":[],"at":0,"delete":0,"items":[1]}])"},
        {"\"héllo\"", "\"hello\"", R"([{"op":"text","path":[],"at":1,"delete":2,"text":"e"}])"},
        // Both characters share their first byte: the edit widens to whole characters.
        {"\"aé\"", "\"aè\"", R"([{"op":"text","path":[],"at":1,"delete":2,"text":"è"}])"},
        {R"({"z":1,"b":{"c":1}})", R"({"b":{"c":2}})",
         R"([{"op":"delete","path":["z"]},{"op":"set","path":["b","c"],"value":2}])"},
        {"1", "1.0", R"([{"op":"set","path":[],"value":1.0}])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write_document_patch_list_json(diff_document_value(parse(c.from), parse(c.to))), c.patches) << c.from;
}

Value nested(int depth, Value leaf) {
    for (int i = 0; i < depth; ++i) {
        json::Object o;
        o.set("n", std::move(leaf));
        leaf = Value(std::move(o));
    }
    return leaf;
}

TEST(DocumentDiff, DeepAndWideDifferencesBecomeWholeSets) {
    // A difference 100 levels down arrives as one set of the subtree at depth 96.
    const PatchList deep = diff_document_value(nested(100, Value(1)), nested(100, Value(2)));
    ASSERT_EQ(deep.size(), 1u);
    const auto& set = std::get<SetPatch>(deep[0].value);
    EXPECT_EQ(set.path.size(), 96u);
    EXPECT_EQ(set.value, nested(4, Value(2)));

    auto wide = [](std::size_t n, int v) {
        json::Array a;
        for (std::size_t i = 0; i < n; ++i) a.push_back(Value(v));
        return Value(std::move(a));
    };
    EXPECT_EQ(diff_document_value(wide(16384, 0), wide(16384, 1)).size(), 16384u);
    const PatchList over = diff_document_value(wide(16385, 0), wide(16385, 1));
    ASSERT_EQ(over.size(), 1u);
    EXPECT_TRUE(std::get<SetPatch>(over[0].value).path.empty());
    // Past 8,192 patches every further difference of one step is a whole set.
    json::Array parts;
    for (int i = 0; i < 8200; ++i) parts.push_back(Value(0));
    parts.push_back(wide(3, 0));
    Value from(parts);
    parts.back() = wide(3, 1);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parts[i] = Value(1);
    const PatchList capped = diff_document_value(from, Value(parts));
    EXPECT_EQ(capped.size(), 8201u);
    EXPECT_EQ(std::get<SetPatch>(capped.back().value).value, wide(3, 1));
}

TEST(DocumentPatches, EachFailureHasItsText) {
    struct Case {
        const char* document;
        const char* patch;
        const char* failure;
    };
    const Case cases[] = {
        {R"({"a":[1]})", R"({"op":"set","path":["b","c"],"value":1})", "Document patch base is missing"},
        {R"([1,2,3])", R"({"op":"set","path":[3],"value":1})", "Expected array member"},
        {R"([1,2])", R"({"op":"set","path":["a"],"value":1})", "Expected object"},
        {R"({})", R"({"op":"delete","path":[]})", "Cannot delete document root"},
        {R"({"items":[1]})", R"({"op":"delete","path":["items",0]})", "Use splice for array deletion"},
        {R"({"a":[1]})", R"({"op":"delete","path":["a","x"]})", "Expected object"},
        {R"({"a":1})", R"({"op":"delete","path":["b"]})", "Missing document member"},
        {R"({"a":1})", R"({"op":"splice","path":["a"],"at":0,"delete":0,"items":[]})", "Expected array"},
        {R"([1,2])", R"({"op":"splice","path":[],"at":3,"delete":0,"items":[]})", "Array patch bounds"},
        {R"([1,2])", R"({"op":"splice","path":[],"at":1,"delete":2,"items":[]})", "Array patch bounds"},
        {R"(5)", R"({"op":"text","path":[],"at":0,"delete":0,"text":""})", "Expected text"},
        {R"("aé")", R"({"op":"text","path":[],"at":2,"delete":0,"text":""})", "UTF-8 patch bounds"},
        {R"("aé")", R"({"op":"text","path":[],"at":1,"delete":3,"text":""})", "UTF-8 patch bounds"},
        // The key "1" walks into an object member, not an array element.
        {R"([[1]])", R"({"op":"set","path":["1","x"],"value":1})", "Document patch base is missing"},
    };
    for (const Case& c : cases) {
        Value doc = parse(c.document);
        auto applied = apply_document_patches(doc, {patch(c.patch)});
        ASSERT_FALSE(applied) << c.patch;
        EXPECT_EQ(applied.error(), c.failure) << c.patch;
    }

    DocumentPath too_deep(129, Value("a"));
    Value doc;
    EXPECT_EQ(apply_document_patches(doc, {Patch{SplicePatch{too_deep, 0, 0, {}}}}).error(), "Document path depth");
    EXPECT_EQ(apply_document_patches(doc, {Patch{SetPatch{DocumentPath(130, Value("a")), Value()}}}).error(),
              "Document path depth");
    // 129 segments of a set walk 128 to the parent.
    EXPECT_EQ(apply_document_patches(doc, {Patch{SetPatch{too_deep, Value()}}}).error(),
              "Document patch base is missing");

    PatchList many(16384, Patch{SetPatch{{}, Value(1)}});
    EXPECT_TRUE(apply_document_patches(doc, many));
    many.push_back(Patch{SetPatch{{}, Value(2)}});
    EXPECT_EQ(apply_document_patches(doc, many).error(), "Document patch count");
    EXPECT_EQ(doc, Value(1));
}

TEST(DocumentPatches, AppliedEdgesAndPartialApplication) {
    Value doc = parse(R"({"rows":[1,2],"t":"aé"})");
    ASSERT_TRUE(apply_document_patches(doc, {patch(R"({"op":"splice","path":["rows"],"at":2,"delete":0,"items":[3]})"),
                                             patch(R"({"op":"text","path":["t"],"at":1,"delete":2,"text":""})")}));
    EXPECT_EQ(doc, parse(R"({"rows":[1,2,3],"t":"a"})"));
    auto failed = apply_document_patches(
        doc, {patch(R"({"op":"set","path":["x"],"value":null})"), patch(R"({"op":"delete","path":["y"]})")});
    EXPECT_EQ(failed.error(), "Missing document member");
    EXPECT_EQ(doc, parse(R"({"rows":[1,2,3],"t":"a","x":null})"));
    ASSERT_TRUE(apply_document_patches(doc, {patch(R"({"op":"set","path":[],"value":null})")}));
    EXPECT_TRUE(doc.is_null());
}

TEST(DocumentPatches, ResolvingAPathGivesTheValueToChange) {
    Value doc = parse(R"({"a":[{"b":"x"},2]})");
    auto at = resolve_document_path(doc, DocumentPath{Value("a"), Value(std::uint64_t{0}), Value("b")});
    ASSERT_TRUE(at);
    (*at)->set_string("y");
    EXPECT_EQ(doc, parse(R"({"a":[{"b":"y"},2]})"));
    EXPECT_EQ(*resolve_document_path(doc, DocumentPath{}), &doc);
    struct Case {
        DocumentPath path;
        const char* failure;
    };
    const Case cases[] = {
        {{Value("a"), Value(std::uint64_t{2})}, "Document patch base is missing"},
        {{Value("a"), Value("0")}, "Document patch base is missing"},
        {{Value("z")}, "Document patch base is missing"},
        {{Value("a"), Value(std::uint64_t{1}), Value("b")}, "Document patch base is missing"},
        {DocumentPath(128, Value("a")), "Document patch base is missing"},
        {DocumentPath(129, Value("a")), "Document path depth"},
    };
    for (const Case& c : cases) {
        auto failed = resolve_document_path(doc, c.path);
        ASSERT_FALSE(failed) << c.path.size();
        EXPECT_EQ(failed.error(), c.failure) << c.path.size();
    }
}

TEST(DocumentPatches, ReadingAndWritingForms) {
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {R"({"op":"set","path":["a"],"value":null})", true},
        {R"({"path":["a"],"value":1,"op":"set"})", true},
        {R"(["delete",["a"]])", true},
        {R"(["delete",["a"],1])", false},
        {R"(["splice",[],0,0])", false},
        {R"({"op":2,"path":[],"at":0,"delete":0,"items":[]})", true},
        {R"({"op":4,"path":[],"at":0,"delete":0,"items":[]})", false},
        {R"({"op":-1,"path":[],"at":0,"delete":0,"items":[]})", false},
        {R"({"op":"Set","path":[],"value":1})", false},
        {R"({"path":[],"value":1})", false},
        {R"({"op":"set","path":["a"],"value":1,"extra":true})", false},
        {R"({"op":"set","path":[]})", false},
        {R"({"op":"splice","path":[],"at":0,"delete":0})", false},
        {R"({"op":"text","path":[],"at":-1,"delete":0,"text":""})", false},
        {R"({"op":"text","path":[],"at":1.0,"delete":0,"text":""})", false},
        {R"({"op":"set","path":[1.5],"value":1})", false},
        {R"({"op":"set","path":[-1],"value":1})", false},
        {R"({"op":"set","path":[true],"value":1})", false},
        {R"({"op":"set","path":[null],"value":1})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_patch(parse(c.text)).ok(), c.reads) << c.text;

    EXPECT_EQ(write_document_patch_list_json({Patch{SetPatch{{Value("a")}, Value(1)}}}),
              R"([{"op":"set","path":["a"],"value":1}])");
    EXPECT_EQ(write_document_patch_list_json({}), "[]");
    EXPECT_EQ(write_document_patch_list_json({Patch{TextPatch{{Value("q\""), Value(std::uint64_t{2})}, 1, 0, "x"}}}),
              R"([{"op":"text","path":["q\"",2],"at":1,"delete":0,"text":"x"}])");
    EXPECT_EQ(encoded_value_size(Value()), 4u);
}

}  // namespace
}  // namespace vantoril::document_sync
