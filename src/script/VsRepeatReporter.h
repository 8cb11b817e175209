#pragma once

// The reporter a Script's messages go through during one outermost call: each message reaches the Script's
// reporter the first time only, and one that comes again (the same text, numbers aside, from the same
// Script) is counted instead, so a loop that fails a million times gives two lines, not a million.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/GReporter.h"

class VsRepeatReporter final : public GReporter {
public:
    // Messages of source go to target; its flags are taken over.
    VsRepeatReporter(GReporter& target, const void* source);

    GReporter& target() const { return target_; }
    const void* source() const { return source_; }

    // Reports "<message> (repeated N times)" for each message that came N times more, and starts afresh.
    void reportRepeats();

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
        int64_t repeats = 0;
    };

    // True when the message is new (and now remembered), or when too many kinds came to remember it.
    bool isFirst(const wchar_t* text, bool error);
    void passStatus();

    GReporter& target_;
    const void* source_;
    std::unordered_map<std::wstring, size_t> kinds_;
    std::vector<Seen> seen_;
    std::wstring pendingStatus_;
    bool statusPending_ = false;
};
