#pragma once

// The engine's message sink and the printf-style fronts through which engine code reports. The fronts
// format a message (wide printf conventions: %s takes a wide text, %S a narrow one), copy it to the trace
// log and hand it to a reporter. Every engine object reports to the reporter of the session it works
// for; one without a reporter stays silent, so nothing of one session reaches another.

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "base/GString.h"

class GReporter {
public:
    // Each text is zero-terminated and stays the caller's: a reporter copies what it keeps. 0 means done.
    virtual int32_t warning(const wchar_t* text) = 0;
    virtual int32_t status(const wchar_t* text) = 0;
    virtual int32_t error(const wchar_t* text) = 0;
    virtual int32_t info(const wchar_t* text) = 0;
    // Trace output; the browser's print output arrives here.
    virtual int32_t trace(const wchar_t* text) = 0;
    // Shows or hides a console view; the engine passes 1 as the second flag.
    virtual void showConsole(bool show, int32_t second) = 0;
    virtual bool isConsoleShown() = 0;

    virtual ~GReporter() = default;

    // While muted, reportWarning drops warnings; status and error messages still pass.
    bool isMuted() const { return mute_.load(std::memory_order_relaxed); }
    void setMuted(bool mute) { mute_.store(mute, std::memory_order_relaxed); }

    // Optional warnings are reported only while set; clear on a new reporter.
    bool isVerbose() const { return verbose_.load(std::memory_order_relaxed); }
    void setVerbose(bool verbose) { verbose_.store(verbose, std::memory_order_relaxed); }

    // While set, reportError also sends the first 120 characters of each error as a status message.
    bool echoesErrorsAsStatus() const { return echoErrorsAsStatus_.load(std::memory_order_relaxed); }
    void setEchoErrorsAsStatus(bool echo) { echoErrorsAsStatus_.store(echo, std::memory_order_relaxed); }

protected:
    GReporter() = default;
    GReporter(const GReporter&) = delete;
    GReporter& operator=(const GReporter&) = delete;

private:
    // The fronts read the flags from any engine thread.
    std::atomic<bool> mute_{false};
    std::atomic<bool> echoErrorsAsStatus_{false};
    std::atomic<bool> verbose_{false};
};

// Messages are formatted into this many characters, terminator included; longer ones are dropped.
constexpr int32_t kReportBufferUnits = 10000;
// How much of an error reportError echoes as a status message.
constexpr int32_t kErrorEchoUnits = 120;

// Each front answers 0 when the message formats to nothing, does not fit, or there is no reporter;
// otherwise the reporter's result. Warnings and errors reach the reporter with a line feed appended.
// reportWarning answers -1 for a muted reporter.
int32_t reportWarning(GReporter* reporter, const wchar_t* format, ...);
int32_t reportStatus(GReporter* reporter, const wchar_t* format, ...);
int32_t reportError(GReporter* reporter, const wchar_t* format, ...);
int32_t reportWarningV(GReporter* reporter, const wchar_t* format, va_list args);
int32_t reportStatusV(GReporter* reporter, const wchar_t* format, va_list args);
int32_t reportErrorV(GReporter* reporter, const wchar_t* format, va_list args);

// Engine holders alive in the process. Each answers the count after its change.
int32_t liveHostCount();
int32_t incrementLiveHostCount();
int32_t decrementLiveHostCount();

// The date the program was built, as in "Nov  4 2015"; made once, the same text on every call.
const GString& buildDateText();
