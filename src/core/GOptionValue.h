#pragma once

// An option's value text and its readings: the boolean word, and numbers as the option rows read them.
// Floats and doubles are read with a decimal point whatever the user's locale, integers as "%d" reads
// them; text after the last number is ignored. A number that is not finite, or an integer outside the
// 32-bit range, is no value.

#include <cstdint>

#include "base/GString.h"
#include "core/GOptionFamily.h"

class GOptionValue {
public:
    explicit GOptionValue(const wchar_t* text);

    const wchar_t* text() const { return text_; }
    // "TRUE", "true", "on" or "ON".
    bool on() const { return on_; }
    bool isEmpty() const { return text_[0] == 0; }
    bool readFloat(float& out) const { return readFloats(&out, 1) == 1; }
    bool readDouble(double& out) const;
    bool readInt(int32_t& out) const { return readInts(&out, 1) == 1; }
    // How many of count leading numbers (separated by white space) were read into out, in order.
    int32_t readFloats(float* out, int32_t count) const;
    int32_t readInts(int32_t* out, int32_t count) const;

private:
    const wchar_t* text_;
    bool on_;
};

// Reply texts of getOption: "TRUE"/"FALSE", "%g", "%d", "%.16lg", "%g" vectors and texts as they are. Each
// answers true.
GOptionAnswer replyBool(GString& out, bool value);
GOptionAnswer replyFloat(GString& out, float value);
GOptionAnswer replyInt(GString& out, int32_t value);
GOptionAnswer replyDouble(GString& out, double value);
GOptionAnswer replyFloats(GString& out, const float* values, int32_t count);
GOptionAnswer replyText(GString& out, const wchar_t* text);
