#include "vrml/GvParser.h"

#include <cstdarg>

#include "io/GReporter.h"

namespace {

constexpr int32_t kMaxMessageUnits = 10000;

}  // namespace

void GvParser::positionText(GString& text)
{
    if (line >= 0)
        text.format(L"line %3d", line);
    else
        text.clear();
}

void GvParser::fileLocation(GString& text)
{
    text = sourceName;
    if (line >= 0) {
        GString number;
        number.format(L":%3d", line);
        text.appendString(number);
    }
}

void reportSyntaxError(GvParser* parser, int32_t level, const wchar_t* format, ...)
{
    if (!parser)
        return;
    if (parser->line >= 0 && parser->line == parser->lastReportedLine)
        return;
    parser->lastLevel = level;
    if (!parser->reportMessages)
        return;

    GString message;
    va_list args;
    va_start(args, format);
    const int32_t written = message.formatMaxV(kMaxMessageUnits, format, args);
    va_end(args);
    if (written <= 0)
        return;

    GString position;
    parser->positionText(position);
    GReporter* reporter = parser->reporter;
    if (reporter && (level < 15 || reporter->echoesErrorsAsStatus())) {
        const wchar_t* kind = parser->x3d ? L"X3D" : L"VRML";
        if (parser->sourceName)
            reportError(reporter, L"%s syntax error: %s in %s:\n%s", kind, position.text(), parser->sourceName,
                        message.text());
        else
            reportError(reporter, L"%s syntax error: %s\n%s", kind, position.text(), message.text());
    }
    if (parser->line >= 0)
        parser->lastReportedLine = parser->line;
}
