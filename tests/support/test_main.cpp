// The test programs' main: GoogleTest's, except that a batch's sharding
// variables are taken from the environment once the tests are chosen, so a
// program a test starts (often this one, for one test) runs all it is asked.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ForgetSharding : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest&) override {
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
        ::unsetenv("GTEST_SHARD_STATUS_FILE");
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetSharding);
    return RUN_ALL_TESTS();
}
