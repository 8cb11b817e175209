// The main of every test binary: GoogleTest's, except that a run in which cases were skipped and none failed
// lists each skipped case with its reason and exits 77, which ctest shows as "Skipped". Under CI (the
// variable CI set and not empty) a skip is a failure: the run exits 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class SkipRecorder : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& info) override
    {
        current_ = std::string(info.test_suite_name()) + "." + info.name();
    }
    // Called while GoogleTest holds its own lock: asking it for the current test here would deadlock.
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.skipped())
            skipped.push_back(current_ + ": " + result.message());
    }

    std::vector<std::string> skipped;

private:
    std::string current_ = "?";
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto* recorder = new SkipRecorder;
    testing::UnitTest::GetInstance()->listeners().Append(recorder);
    const int result = RUN_ALL_TESTS();
    if (result != 0 || recorder->skipped.empty())
        return result;
    const char* ci = std::getenv("CI");
    const bool underCi = ci != nullptr && *ci != '\0';
    for (const std::string& line : recorder->skipped)
        std::printf("skipped %s%s\n", line.c_str(), underCi ? " (a failure under CI)" : "");
    return underCi ? 1 : 77;
}
