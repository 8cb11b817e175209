#pragma once

// The session's reporter: keeps the engine's messages as "TEXT:" lines in one bounded ring, in arrival
// order, until the session thread takes them for the page. Nothing is sent under its lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/GReporter.h"
#include "server/ConsoleRing.h"

class Web_Reporter final : public GReporter {
public:
    static constexpr size_t kDefaultLines = 1000;

    explicit Web_Reporter(size_t lines = kDefaultLines) : lines_(lines) {}

    int32_t warning(const wchar_t* text) override;
    int32_t status(const wchar_t* text) override;
    int32_t error(const wchar_t* text) override;
    int32_t info(const wchar_t* text) override;
    int32_t trace(const wchar_t* text) override;
    void showConsole(bool, int32_t) override {}
    bool isConsoleShown() override { return false; }

    // A load's outcome: a status line, or an error line when failed; the ring never drops it.
    void outcome(bool failed, const wchar_t* text);
    // Takes every line reported so far, in arrival order; when the ring overflowed, a kept "lines dropped"
    // warning comes first.
    std::vector<ConsoleLine> takeLines();
    // A new world: its errors are reported again, each once.
    void newWorld();

private:
    void append(const char* prefix, const wchar_t* text, bool kept = false);

    std::mutex lock_;
    ConsoleRing lines_;
    // The error lines of the current world: one failure of one file, met by every Inline of it, is
    // reported once. Bounded: past the limit errors are no longer told apart.
    static constexpr size_t kRememberedErrors = 4096;
    std::unordered_set<std::string> errorsSent_;
};
