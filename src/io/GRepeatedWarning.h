#pragma once

// One kind of warning that a loop may meet once per element: the first is reported in full by the caller,
// the rest only counted and told as one line when the loop's scope ends, so a large broken mesh costs one
// message, not one per face.

#include <cstdint>

#include "io/GReporter.h"

class GRepeatedWarning {
public:
    // what names the repeated case in the closing line, as "faces with fewer than three vertices".
    GRepeatedWarning(GReporter* reporter, const wchar_t* what) : reporter_(reporter), what_(what) {}
    ~GRepeatedWarning()
    {
        if (count_ > 1)
            reportWarning(reporter_, L"%lld more %s", static_cast<long long>(count_ - 1), what_);
    }
    GRepeatedWarning(const GRepeatedWarning&) = delete;
    GRepeatedWarning& operator=(const GRepeatedWarning&) = delete;

    // Counts one; true for the first, which the caller reports.
    bool first() { return count_++ == 0; }

private:
    GReporter* reporter_;
    const wchar_t* what_;
    int64_t count_ = 0;
};
