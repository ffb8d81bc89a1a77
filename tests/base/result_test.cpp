/*
 * Checks Result and the VANTORIL_TRY macro, which yields a value or returns the failure from the
 * enclosing function. Small functions that call each other through the macro stand in for real
 * callers, and the tests look at what comes out at the far end. They cover values, move-only
 * values, void results, named results and the failure code that travels with the text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace vantoril {
namespace {

// Fails on odd input and names the number, so a test can tell which call in a chain failed.
Result<int> half(int n) {
    if (n % 2) return fail("odd: " + std::to_string(n));
    return n / 2;
}

// The macro works both as an initialiser and inside a larger expression. 8 gives 4, then 2, then
// 3; 6 gives 3, and the second call fails with "odd: 3"; 5 fails in the first.
Result<int> quarter_plus_one(int n) {
    const int h = VANTORIL_TRY(half(n));
    return VANTORIL_TRY(half(h)) + 1;
}

TEST(Try, YieldsTheValueOrPassesTheFailureOn) {
    struct Case {
        int in;
        bool ok;
        int value;
        const char* error;
    };
    const Case cases[] = {{8, true, 3, ""}, {6, false, 0, "odd: 3"}, {5, false, 0, "odd: 5"}};
    for (const auto& c : cases) {
        auto r = quarter_plus_one(c.in);
        // The value or the error is read below according to c.ok, so a mismatch must stop the test
        // here.
        ASSERT_EQ(r.ok(), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(*r, c.value) << c.in;
        } else {
            EXPECT_EQ(r.error(), c.error) << c.in;
        }
    }
}

Result<std::unique_ptr<int>> boxed(bool ok) {
    if (!ok) return fail("no box");
    return std::make_unique<int>(7);
}

Result<int> unbox(bool ok) {
    std::unique_ptr<int> p = VANTORIL_TRY(boxed(ok));  // move-only values are moved out
    return *p;
}

TEST(Try, MovesMoveOnlyValues) {
    EXPECT_EQ(*unbox(true), 7);
    EXPECT_EQ(unbox(false).error(), "no box");
}

Result<void> check(bool ok) {
    if (!ok) return fail("refused, no effect: check");
    return {};
}

// `reached` goes up only when both statements let control through, which shows that a failure
// returns at once.
Result<std::string> statement_form(bool ok, int& reached) {
    VANTORIL_TRY(check(ok));
    VANTORIL_TRY(half(2));  // a value may be dropped
    ++reached;
    return std::string("done");
}

TEST(Try, AsAStatementOverVoidAndValues) {
    int reached = 0;
    EXPECT_EQ(*statement_form(true, reached), "done");
    EXPECT_EQ(statement_form(false, reached).error(), "refused, no effect: check");
    // Two calls were made, but the failed one left before the increment.
    EXPECT_EQ(reached, 1);
}

Result<std::size_t> length_of(const Result<std::string>& named, int& calls) {
    ++calls;
    const std::string copy = VANTORIL_TRY(named);  // a named Result is copied, not moved from
    return copy.size();
}

TEST(Try, CopiesFromANamedResultAndEvaluatesOnce) {
    int calls = 0;
    const Result<std::string> named = std::string("four");
    EXPECT_EQ(*length_of(named, calls), 4u);
    // The value is still whole after length_of took its copy.
    EXPECT_EQ(*named, "four");
    EXPECT_EQ(calls, 1);
    int evaluated = 0;
    auto once = [&]() -> Result<int> {
        // Counts its own runs: a macro that evaluated its argument twice would leave `evaluated`
        // at 2.
        const int v = VANTORIL_TRY(([&] { ++evaluated; return half(4); })());
        return v;
    };
    EXPECT_EQ(*once(), 2);
    EXPECT_EQ(evaluated, 1);
}


// Negative input fails with a code, zero fails with text alone, and positive input succeeds.
Result<int> located(int n) {
    if (n < 0) return fail(FailureCode::provider_cli_missing, "Locate Codex first");
    if (n == 0) return fail("zero");
    return n;
}

Result<std::string> as_text(int n) { return std::to_string(VANTORIL_TRY(located(n))); }

// Drops the string and keeps the failure, so the failure crosses from int to string to void on its
// way up.
Result<void> checked(int n) {
    VANTORIL_TRY(as_text(n));
    return {};
}

Result<int> passed_on(int n) {
    const Result<void> r = checked(n);
    // Hands the failure on without the macro, into a Result of another type, with code and text
    // together.
    if (!r) return r.failure();
    return 1;
}

TEST(FailureCode, TravelsWithTheSentenceThroughTryAndFailure) {
    struct Case {
        int in;
        FailureCode code;
        const char* error;
    };
    const Case cases[] = {{-1, FailureCode::provider_cli_missing, "Locate Codex first"},
                          {0, FailureCode::none, "zero"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Result<int> first = located(c.in);
        const Result<std::string> value = as_text(c.in);
        const Result<void> none = checked(c.in);
        const Result<int> again = passed_on(c.in);
        // The checks below read codes and errors, so all four results must have failed first.
        ASSERT_FALSE(first.ok() || value.ok() || none.ok() || again.ok());
        EXPECT_EQ(first.code(), c.code);
        EXPECT_EQ(value.code(), c.code);
        EXPECT_EQ(none.code(), c.code);
        EXPECT_EQ(again.code(), c.code);
        EXPECT_EQ(again.error(), c.error);
        EXPECT_EQ(none.failure().code, c.code);
        EXPECT_EQ(none.failure().text, c.error);
    }
    // The success path through the same chain: 2 becomes "2", is dropped by checked, and passed_on
    // answers 1.
    EXPECT_EQ(*passed_on(2), 1);
    EXPECT_EQ(*as_text(2), "2");
}

TEST(FailureCode, APlainFailureHasNone) {
    const Result<void> plain = fail("refused, no effect: check");
    EXPECT_EQ(plain.code(), FailureCode::none);
    const Result<void> saved = fail(FailureCode::save_failed, "Could not save workspace: disk full");
    EXPECT_EQ(saved.code(), FailureCode::save_failed);
    EXPECT_EQ(saved.error(), "Could not save workspace: disk full");
}

}  // namespace
}  // namespace vantoril
