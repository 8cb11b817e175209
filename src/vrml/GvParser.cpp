#include "vrml/GvParser.h"

#include <cstdarg>

#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"

namespace {

constexpr int32_t kMaxParserMessageUnits = 10000;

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
    GString position;
    parser->positionText(position);
    const wchar_t* kind = parser->x3d ? L"X3D" : L"VRML";
    if (parser->sourceName)
        reportWarning(parser->reporter, L"%s warning: %s in %s:\n%s", kind, position.text(), parser->sourceName,
                      message.text());
    else
        reportWarning(parser->reporter, L"%s warning: %s\n%s", kind, position.text(), message.text());
    if (parser->line >= 0)
        parser->lastWarnedLine = parser->line;
}
