/*
 * Fixes the JSON text of a profile identity in both directions. write_identity must give one exact
 * compact form, while read_identity also takes other key orders, JSON whitespace and a
 * three-element array. A round trip ties the two together, and a table lists which texts are read
 * and which are refused. The tests work on strings alone and need no files.
 */
#include <gtest/gtest.h>

#include "storage/profile_identity.h"

namespace vantoril::storage {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";

TEST(ProfileIdentityForm, WritesCompactKeysInOrder) {
    auto text = write_identity({1, kId, "/tmp/a\\b \"q\"\n\xc3\xa9"});
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(text.value(),
              "{\"version\":1,\"id\":\"" + kId + "\",\"root\":\"/tmp/a\\\\b \\\"q\\\"\\n\xc3\xa9\"}");
}

TEST(ProfileIdentityForm, RootThatIsNotUnicodeCannotBeWritten) {
    // The byte ff cannot occur in UTF-8. Writing has to fail here, since a replaced byte would
    // store a root that differs from the real path.
    EXPECT_FALSE(write_identity({1, kId, "/tmp/\xff"}).ok());
}

TEST(ProfileIdentityForm, WrittenFormReadsBackEqual) {
    // The last row joins the largest 32-bit version with an empty id and characters of three and
    // four UTF-8 bytes.
    const Identity identities[] = {
        {1, kId, "/tmp/p"},
        {1, kId, "/tmp/with \"quotes\" and \\ and \t tab and \x01"},
        {4294967295u, "", "/\xe2\x82\xac/\xf0\x9f\x98\x80"},
    };
    for (const auto& identity : identities) {
        auto text = write_identity(identity);
        ASSERT_TRUE(text.ok());
        auto back = read_identity(text.value());
        ASSERT_TRUE(back.ok()) << text.value() << ": " << back.error();
        EXPECT_EQ(back.value(), identity) << text.value();
    }
}

TEST(ProfileIdentityForm, Reading) {
    struct Case {
        std::string text;
        bool ok;
        Identity expected;
    };
    const Identity a{1, "x", "/r"};
    const Case cases[] = {
        {R"({"version":1,"id":"x","root":"/r"})", true, a},
        {R"({"root":"/r","id":"x","version":1})", true, a},
        {" \t\r\n{ \"version\" : 1 , \"id\" : \"x\" , \"root\" : \"/r\" } \n", true, a},
        {R"([1,"x","/r"])", true, a},
        {R"( [ 1 , "x" , "/r" ] )", true, a},
        {R"({"version":2,"id":"x","root":"/r"})", true, {2, "x", "/r"}},
        {R"({"version":0,"id":"","root":""})", true, {0, "", ""}},
        {R"({"version":4294967295,"id":"x","root":"/r"})", true, {4294967295u, "x", "/r"}},
        {R"({"version":1,"id":"\u0041\ud83d\ude00\/","root":"/r"})", true, {1, "A\xf0\x9f\x98\x80/", "/r"}},
        // Refused: keys.
        {R"({"version":1,"id":"x","root":"/r","note":"hi"})", false, {}},
        {R"({"version":1,"id":"x","id":"x","root":"/r"})", false, {}},
        {R"({"version":1,"version":1,"id":"x","root":"/r"})", false, {}},
        {R"({"version":1,"id":"x"})", false, {}},
        {R"({})", false, {}},
        {R"({"Version":1,"id":"x","root":"/r"})", false, {}},
        // Refused: version values.
        {R"({"version":1.0,"id":"x","root":"/r"})", false, {}},
        {R"({"version":1e0,"id":"x","root":"/r"})", false, {}},
        {R"({"version":-1,"id":"x","root":"/r"})", false, {}},
        {R"({"version":-0,"id":"x","root":"/r"})", false, {}},
        {R"({"version":"1","id":"x","root":"/r"})", false, {}},
        {R"({"version":4294967296,"id":"x","root":"/r"})", false, {}},
        {R"({"version":01,"id":"x","root":"/r"})", false, {}},
        {R"({"version":null,"id":"x","root":"/r"})", false, {}},
        // Refused: string values.
        {R"({"version":1,"id":5,"root":"/r"})", false, {}},
        {R"({"version":1,"id":"x","root":null})", false, {}},
        {R"({"version":1,"id":"x","root":["/r"]})", false, {}},
        {"{\"version\":1,\"id\":\"x\",\"root\":\"/\xff\"}", false, {}},
        {"{\"version\":1,\"id\":\"x\",\"root\":\"a\nb\"}", false, {}},
        {R"({"version":1,"id":"\ud800","root":"/r"})", false, {}},
        {R"({"version":1,"id":"\q","root":"/r"})", false, {}},
        {R"({"version":1,"id":"x","root":"/r)", false, {}},
        // Refused: arrays of other lengths or types.
        {R"([1,"x"])", false, {}},
        {R"([1,"x","/r","y"])", false, {}},
        {R"([])", false, {}},
        {R"(["x",1,"/r"])", false, {}},
        {R"([1,"x","/r",])", false, {}},
        // Refused: other values and surroundings.
        {"", false, {}},
        {"null", false, {}},
        {R"("text")", false, {}},
        {"1", false, {}},
        {R"({"version":1,"id":"x","root":"/r"} x)", false, {}},
        {R"({"version":1,"id":"x","root":"/r"}{})", false, {}},
        {R"({"version":1,"id":"x","root":"/r",})", false, {}},
        {R"({"version":1,"id":"x","root":"/r")", false, {}},
        {"\f{\"version\":1,\"id\":\"x\",\"root\":\"/r\"}", false, {}},
    };
    for (const auto& c : cases) {
        auto result = read_identity(c.text);
        EXPECT_EQ(result.ok(), c.ok) << c.text;
        // A row that wrongly fails has no value to read. The expectation above has already
        // recorded it, and the loop goes on to the next row.
        if (c.ok && result.ok()) {
            EXPECT_EQ(result.value(), c.expected) << c.text;
        }
    }
}

}  // namespace
}  // namespace vantoril::storage
