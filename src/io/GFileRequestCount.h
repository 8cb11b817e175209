#pragma once

// The files one world may ask for, counted by URL. Its owner sets it on the world's file, and every file
// started from that one shares it, as the session handle is shared.

#include "base/GString.h"

class GReporter;

class GFileRequestCount {
public:
    virtual ~GFileRequestCount() = default;
    // Counts url once however often it is asked for; false, said once through reporter, when the world has
    // asked for all the files it may.
    virtual bool countRequest(const GString& url, GReporter* reporter) = 0;
};
