#pragma once

// The session's reporter: keeps the engine's messages in one queue per kind until the session thread drains
// them to the page as "TEXT:" lines, errors first.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "io/GReporter.h"

class Web_Reporter final : public GReporter {
public:
    Web_Reporter() = default;

    int32_t warning(const wchar_t* text) override;
    int32_t status(const wchar_t* text) override;
    int32_t error(const wchar_t* text) override;
    int32_t info(const wchar_t* text) override;
    int32_t trace(const wchar_t* text) override;
    void showConsole(bool, int32_t) override {}
    bool isConsoleShown() override { return false; }

    // Hands each queued message to send as its "TEXT:" line, in the order error, warning, status, trace,
    // info, each queue in arrival order. When send throws, the drain ends there and the later messages stay
    // queued for the next drain.
    void drain(const std::function<void(const std::string& line)>& send);

private:
    enum Queue { kWarning, kStatus, kError, kInfo, kTrace, kQueueCount };
    void append(Queue queue, const wchar_t* text);

    std::mutex lock_;
    std::deque<std::string> queues_[kQueueCount];
};
