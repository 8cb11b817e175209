#pragma once

// The script's Date object: a point in time as seconds since 1970 (fractions allowed) in an SFTime field.
// It reads and assigns as a number; its constructor forms and methods break the time down in the process's
// time zone with the C library's time calls.

#include <cstdint>

#include "base/GString.h"
#include "script/VsFieldWrappers.h"

class VsDate : public VsNumberField {
public:
    VsDate(GvField* field, bool borrowed) : VsNumberField(kVsDateTypeId, field, borrowed) {}

    // None: now. One: assigned. Two to seven: year from 1900, month from 0, day, hours, minutes, seconds and
    // milliseconds of a local time. More: refused.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;

    // Seconds since 1970 of a date text (RFC 1123, RFC 850, asctime, ISO 8601 and the other forms the
    // date-time parser knows; a text without a zone is UTC); NaN when the text is no date.
    static double parseDate(const GString& text);
    // The standard time zone's offset from UTC in minutes west.
    static double timezoneOffsetMinutes();
};
