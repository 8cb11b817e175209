#pragma once

// The reporter a Script's messages go through: each message reaches the Script's reporter the first time
// only, and one that comes again (the same text, numbers aside) is counted instead. The count is reported
// as "<message> (repeated N times)" when the outermost call that repeated it ends, or, for a message that
// comes once a call (once a frame), at most every kVsRepeatSummarySeconds. So a loop that fails a million
// times gives two lines, and a handler that fails every frame one line and a count now and then.

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/GReporter.h"

constexpr double kVsRepeatSummarySeconds = 10.0;

class VsRepeatReporter final : public GReporter {
public:
    // Messages go to target; its flags are taken over.
    explicit VsRepeatReporter(GReporter& target);

    GReporter& target() const { return target_; }
    // Takes the target's flags over again, as a call starts to use the reporter.
    void takeFlags();

    // At the end of an outermost call: the counts of messages repeated in the call, and of those repeated
    // over calls whose last line is kVsRepeatSummarySeconds old.
    void endCall(std::chrono::steady_clock::time_point now);

    int32_t warning(const wchar_t* text) override;
    int32_t error(const wchar_t* text) override;
    // While errors are echoed, a status text waits for the error it may echo: dropped with a repeat.
    int32_t status(const wchar_t* text) override;
    int32_t info(const wchar_t* text) override;
    int32_t trace(const wchar_t* text) override;
    void showConsole(bool show, int32_t second) override { target_.showConsole(show, second); }
    bool isConsoleShown() override { return target_.isConsoleShown(); }

private:
    struct Seen {
        std::wstring text;
        bool error = false;
        int64_t pending = 0;
        int32_t inCall = 0;
        std::chrono::steady_clock::time_point lastLine;
    };

    // True when the message is new (and now remembered), or when too many kinds came to remember it.
    bool isFirst(const wchar_t* text, bool error);
    void passStatus();

    GReporter& target_;
    std::unordered_map<size_t, size_t> kinds_;
    std::vector<Seen> seen_;
    std::wstring pendingStatus_;
    bool statusPending_ = false;
};
