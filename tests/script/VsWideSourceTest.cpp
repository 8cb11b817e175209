#include <gtest/gtest.h>

#include <string>

#include "script/VsProgram.h"
#include "support/RecordingReporter.h"

namespace {

using testsupport::RecordingReporter;

// Characters whose codes equal token codes of the parser (a number, a string, an identifier without its
// text, the parser's own error token, the reserved-word token) are rejected like any other stray
// character: with a counted "parse error", never read as the token of that code.
TEST(VsWideSource, CharactersWithTokenCodesAreParseErrors)
{
    const wchar_t codes[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x13B, 0x29A, 0x4E2D};
    for (wchar_t code : codes) {
        for (const std::wstring& source : {L"function f() { x = " + std::wstring(1, code) + L"; }",
                                           L"function f() { x = a " + std::wstring(1, code) + L" b; }",
                                           std::wstring(1, code)}) {
            RecordingReporter reporter;
            VsProgram program(nullptr);
            program.setReporter(&reporter);
            EXPECT_FALSE(program.compile(source.c_str(), static_cast<int32_t>(source.size()), L"S")) << static_cast<int>(code);
            ASSERT_FALSE(reporter.records().empty()) << static_cast<int>(code);
            EXPECT_NE(reporter.records().front().text.find(L"parse error"), std::wstring::npos) << static_cast<int>(code);
        }
    }
}

TEST(VsWideSource, StringsKeepWideCharacters)
{
    RecordingReporter reporter;
    VsProgram program(nullptr);
    program.setReporter(&reporter);
    const std::wstring source = L"function f() { x = '\u0104\u4e2d'; }";
    EXPECT_TRUE(program.compile(source.c_str(), static_cast<int32_t>(source.size()), L"S"));
    EXPECT_TRUE(reporter.records().empty());
}

}  // namespace
