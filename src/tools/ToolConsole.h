#pragma once

// What the command-line tools share: printing the engine's messages, and answering every remote request a
// world makes as unreachable (the tools fetch nothing from the network).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/GString.h"
#include "io/GReporter.h"

class GFileList;
class GResourceManager;

// One line on standard output: prefix and text in UTF-8, trailing line ends dropped.
void printWide(const wchar_t* prefix, const wchar_t* text);

// Prints every message and counts the errors. Reader messages come as errors; those the reader itself
// calls warnings do not count. The background readers report on their own threads.
class PrintingReporter : public GReporter {
public:
    int32_t warning(const wchar_t* text) override;
    int32_t status(const wchar_t*) override { return 0; }
    int32_t error(const wchar_t* text) override;
    int32_t info(const wchar_t* text) override;
    int32_t trace(const wchar_t*) override { return 0; }
    void showConsole(bool, int32_t) override {}
    bool isConsoleShown() override { return false; }

    std::atomic<int32_t> errors{0};
};

// The URLs a world's files asked the page for, noted on the threads that ask.
class RemoteRequests {
public:
    void note(const wchar_t* url);
    std::vector<GString> take();
    void keep(std::vector<GString> urls);

private:
    std::mutex lock_;
    std::vector<GString> urls_;
};

// The request hook for every file a world asks for (context: its RemoteRequests): the request is only
// noted; after the pass answerRemoteRequestsUnreachable answers it.
void noteRemoteRequest(void* requests, const wchar_t* url);

// Fails every file that waits for an answer to a noted request, as a failed download would: those of list,
// and those that manager reads in the background (found by the noted URLs); the number answered.
int32_t answerRemoteRequestsUnreachable(GFileList& list, GReporter& reporter, RemoteRequests& requests,
                                        GResourceManager* manager);
