#include "script/VsCompileSession.h"

#include <algorithm>

#include "io/GReporter.h"
#include "script/VsProgram.h"

namespace {

// Tab, line feed and carriage return are not printable, nor are the other control characters.
bool isPrintable(wchar_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

// The quoted context is one source line; a longer run is cut so the message still fits a report.
constexpr int32_t kContextUnits = 1000;

}  // namespace

void scriptParseError(VsCompileSession& session, const wchar_t* message) {
    ++session.errorCount;
    const VsLexer& lexer = session.lexer;
    const wchar_t* source = lexer.source();
    const int32_t end = lexer.length();
    const int32_t at = std::min(std::max(lexer.position(), 0), end);
    int32_t first = at;
    while (first > 0 && at - first < kContextUnits && isPrintable(source[first - 1])) --first;
    int32_t last = at;
    while (last < end && last - at < kContextUnits && isPrintable(source[last])) ++last;

    VsProgram& program = session.program;
    GString text = GString::fromFormat(kReportBufferUnits, L"Script node %s: %s: line %d \"",
                                       program.sourceName().text(), message, lexer.line() + 1);
    text.appendString(GString(source + first, last - first));
    text.appendChar(L'"');
    if (program.reporter() == nullptr) return;
    if (program.locationText() != nullptr)
        reportError(program.reporter(), L"%s (%s)", text.text(), program.locationText());
    else
        reportError(program.reporter(), L"%s", text.text());
}
