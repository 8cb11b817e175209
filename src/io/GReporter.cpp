#include "io/GReporter.h"

#include "io/GTrace.h"

#include <algorithm>
#include <new>

namespace {

std::atomic<int32_t> liveHosts{0};

// Formats into message; false when the text is empty, does not fit with its terminator, or a directive
// cannot be converted.
bool formatMessage(GString& message, const wchar_t* format, va_list args)
{
    if (!format)
        return false;
    try {
        const int32_t count = message.formatMaxV(kReportBufferUnits - 1, format, args);
        if (count < 1)
            return false;
        message.setLength(count);
        return true;
    } catch (const std::bad_alloc&) {
        // A message that cannot be formatted is dropped like one that does not fit.
        return false;
    }
}

// Ends the text with a line feed; the longest texts give up their last character for it.
void appendLineFeed(GString& message)
{
    const int32_t at = std::min(message.length(), kReportBufferUnits - 2);
    wchar_t* text = message.getBuffer(at + 1);
    text[at] = L'\n';
    message.setLength(at + 1);
}

}

int32_t reportWarningV(GReporter* reporter, const wchar_t* format, va_list args)
{
    if (!reporter)
        return 0;
    if (reporter->isMuted())
        return -1;
    GString message;
    if (!formatMessage(message, format, args))
        return 0;
    traceLog("Reporter.Warning: %S", message.text());
    appendLineFeed(message);
    return reporter->warning(message.text());
}

int32_t reportStatusV(GReporter* reporter, const wchar_t* format, va_list args)
{
    if (!reporter)
        return 0;
    GString message;
    if (!formatMessage(message, format, args))
        return 0;
    traceLog("Reporter.Status: %S", message.text());
    return reporter->status(message.text());
}

int32_t reportErrorV(GReporter* reporter, const wchar_t* format, va_list args)
{
    if (!reporter)
        return 0;
    GString message;
    if (!formatMessage(message, format, args))
        return 0;
    traceLog("Reporter.Error: %S", message.text());
    if (reporter->echoesErrorsAsStatus()) {
        if (message.length() > kErrorEchoUnits)
            reporter->status(message.substring(0, kErrorEchoUnits).text());
        else
            reporter->status(message.text());
    }
    appendLineFeed(message);
    return reporter->error(message.text());
}

int32_t reportWarning(GReporter* reporter, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = reportWarningV(reporter, format, args);
    va_end(args);
    return result;
}

int32_t reportStatus(GReporter* reporter, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = reportStatusV(reporter, format, args);
    va_end(args);
    return result;
}

int32_t reportError(GReporter* reporter, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = reportErrorV(reporter, format, args);
    va_end(args);
    return result;
}

int32_t liveHostCount()
{
    return liveHosts.load();
}

int32_t incrementLiveHostCount()
{
    return liveHosts.fetch_add(1) + 1;
}

int32_t decrementLiveHostCount()
{
    return liveHosts.fetch_sub(1) - 1;
}

const GString& buildDateText()
{
    static const GString text = stringFromUtf8(__DATE__);
    return text;
}
