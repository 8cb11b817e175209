#include "vrml/GvParser.h"

#include <cstdarg>

#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"

namespace {

constexpr int32_t kMaxParserMessageUnits = 10000;

// A reader's message with its place: "X3D syntax error: line   8 in a.x3d:\n..." for the VRML and X3D
// readers, "COLLADA error at line 8 in a.dae: ..." or "STL: ... in a.stl" for the readers of other formats.
GString locatedMessage(GvParser& parser, const wchar_t* classicKind, const wchar_t* kind, const GString& message)
{
    GString text;
    const wchar_t* source = parser.sourceName;
    if (const wchar_t* format = parser.formatName()) {
        const int32_t at = parser.messageLine();
        if (at >= 0)
            text.format(L"%s %s at line %d", format, kind, at);
        else
            text.append(format);
        if (source != nullptr && at >= 0) {
            text.append(L" in ");
            text.append(source);
        }
        text.append(L": ");
        text.appendString(message);
        if (source != nullptr && at < 0) {
            text.append(L" in ");
            text.append(source);
        }
        return text;
    }
    GString position;
    parser.positionText(position);
    text.format(L"%s %s", parser.x3d ? L"X3D" : L"VRML", classicKind);
    if (!position.isEmpty()) {
        text.append(L": ");
        text.appendString(position);
    }
    if (source != nullptr) {
        text.append(L" in ");
        text.append(source);
        text.append(L":");
    } else if (position.isEmpty()) {
        text.append(L":");
    }
    text.append(L"\n");
    text.appendString(message);
    return text;
}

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

const std::shared_ptr<GvMemoryBudget>& GvParser::sharedMemoryBudget()
{
    if (!memoryBudget_)
        memoryBudget_ = std::make_shared<GvMemoryBudget>();
    return memoryBudget_;
}

void GvParser::useNamesOf(const GvField& field)
{
    const auto* node = dynamic_cast<const GvNode*>(field.getContainer());
    if (GvBrowserServices* browser = node != nullptr ? node->getBrowser() : nullptr)
        names_ = browser->nameTable();
}

bool GvParser::internName(const wchar_t* name, GAtom& atom)
{
    if (GAtom::tryFromText(name, atom, names_.get()))
        return true;
    reportSyntaxError(this, kGvLevelSyntax, L"Too many distinct names in this %s; \"%s\" not read",
                      names_ ? L"session" : L"process", name);
    return false;
}

bool GvParser::chargeMemory(int64_t bytes, int64_t transientBytes)
{
    GvMemoryBudget& budget = memoryBudget();
    if (bytes < 0) {
        budget.release(-bytes);
        return true;
    }
    if (!memoryExceeded_ && budget.charge(bytes, transientBytes))
        return true;
    if (!memoryExceeded_) {
        memoryExceeded_ = true;
        // One message a world: its Inline files share its budget and would each say the same.
        if (budget.claimReport(GvMemoryBudget::Refusal::kRead))
            reportSyntaxError(this, kGvLevelOutOfMemory, L"World exceeds the memory limit of %lld MB",
                              static_cast<long long>(budget.limit() >> 20));
        else
            lastLevel = kGvLevelOutOfMemory;
    }
    return false;
}

void reportSyntaxError(GvParser* parser, int32_t level, const wchar_t* format, ...)
{
    if (!parser)
        return;
    if (parser->line >= 0 && parser->line == parser->lastReportedLine)
        return;
    parser->lastLevel = level;
    // Past the memory limit the values and nodes left unread would each be reported: the limit says it.
    if (parser->memoryRefused() && level != kGvLevelOutOfMemory)
        return;
    if (!parser->reportMessages)
        return;

    GString message;
    va_list args;
    va_start(args, format);
    const int32_t written = message.formatMaxV(kMaxParserMessageUnits, format, args);
    va_end(args);
    if (written <= 0)
        return;

    GReporter* reporter = parser->reporter;
    if (reporter && (level < 15 || reporter->echoesErrorsAsStatus()))
        reportError(reporter, L"%s", locatedMessage(*parser, L"syntax error", L"error", message).text());
    if (parser->line >= 0)
        parser->lastReportedLine = parser->line;
}

void reportSyntaxWarning(GvParser* parser, const wchar_t* format, ...)
{
    if (parser == nullptr || !parser->reportMessages || parser->reporter == nullptr)
        return;
    if (parser->line >= 0 && parser->line == parser->lastWarnedLine)
        return;
    GString message;
    va_list args;
    va_start(args, format);
    const int32_t written = message.formatMaxV(kMaxParserMessageUnits, format, args);
    va_end(args);
    if (written <= 0)
        return;
    reportWarning(parser->reporter, L"%s", locatedMessage(*parser, L"warning", L"warning", message).text());
    if (parser->line >= 0)
        parser->lastWarnedLine = parser->line;
}
