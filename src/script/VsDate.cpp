#include "script/VsDate.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "io/GReporter.h"
#include "script/VsContext.h"
#include "script/VsConversions.h"
#include "script/VsExpr.h"
#include "script/VsMemberNames.h"
#include "script/VsSFString.h"
#include "script/VsValue.h"
#include "vrml/GvTimeFields.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Beyond this many seconds from 1970 (about 275 000 years) a time is not broken down.
constexpr double kMaxSeconds = 8.64e15;
constexpr int32_t kMaxTimeArguments = 7;

// A time split into whole seconds (truncated) and the fraction, the seconds broken down into local time
// (or UTC). False for times that have no breakdown.
struct Breakdown {
    std::time_t seconds = 0;
    double fraction = 0.0;
    std::tm fields{};
};

bool breakDown(double t, bool utc, Breakdown& out)
{
    if (!(std::fabs(t) <= kMaxSeconds)) return false;
    const double whole = std::trunc(t);
    out.seconds = static_cast<std::time_t>(whole);
    out.fraction = t - whole;
    return (utc ? gmtime_r(&out.seconds, &out.fields) : localtime_r(&out.seconds, &out.fields)) != nullptr;
}

// mktime of the local time record, NaN when it has no time.
double makeTime(std::tm& fields)
{
    fields.tm_wday = -1;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return kNaN;
    return static_cast<double>(seconds);
}

// The local time of up to seven integer arguments (year from 1900, month from 0, day, hours, minutes,
// seconds, milliseconds), every position starting 0 and an argument that does not convert leaving its 0.
double timeFromArguments(const VsExprList& arguments, VsContext& context)
{
    int32_t parts[kMaxTimeArguments] = {};
    const int32_t n = std::min(arguments.count(), kMaxTimeArguments);
    for (int32_t k = 0; k < n; ++k) getIntArg(arguments, k, context, parts[k]);
    std::tm fields{};
    fields.tm_year = parts[0];
    fields.tm_mon = parts[1];
    fields.tm_mday = parts[2];
    fields.tm_hour = parts[3];
    fields.tm_min = parts[4];
    fields.tm_sec = parts[5];
    return makeTime(fields) + parts[6] * 0.001;
}

double now()
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(milliseconds.count()) * 0.001;
}

// The asctime text of the record (line break included), or false.
bool asciiTime(const std::tm& fields, GString& text)
{
    char buffer[64];
    if (asctime_r(&fields, buffer) == nullptr) return false;
    text = stringFromUtf8(buffer);
    return true;
}

void reportBadArgument(VsContext& context, GAtom name, int32_t count)
{
    reportError(scriptReporter(context), L"Date:Bad Argument for function %s . (Num Args = %d) in %s", name.text(),
                count, locationText(context).text());
}

}  // namespace

double VsDate::parseDate(const GString& text)
{
    std::string narrow;
    const int32_t length = text.length();
    narrow.reserve(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        const wchar_t c = text.text()[i];
        // Date texts are ASCII; anything else is no date.
        if (c <= 0 || c > 0x7F) return kNaN;
        narrow.push_back(static_cast<char>(c));
    }
    try {
        Poco::DateTime dateTime;
        int zoneDifferential = 0;
        if (!Poco::DateTimeParser::tryParse(narrow, dateTime, zoneDifferential)) return kNaN;
        dateTime.makeUTC(zoneDifferential);
        return static_cast<double>(dateTime.timestamp().epochMicroseconds()) / 1e6;
    } catch (const Poco::Exception&) {
        // The parser reads fields it cannot place (a day 31 in February) as an invalid date.
        return kNaN;
    }
}

double VsDate::timezoneOffsetMinutes()
{
    // The standard offset: of this year's January and July offsets the one further west (the other has
    // daylight saving time in one hemisphere or the other).
    Breakdown current;
    if (!breakDown(now(), false, current)) return 0.0;
    long eastSeconds = current.fields.tm_gmtoff;
    for (const int month : {0, 6}) {
        std::tm fields{};
        fields.tm_year = current.fields.tm_year;
        fields.tm_mon = month;
        fields.tm_mday = 1;
        fields.tm_hour = 12;
        fields.tm_isdst = -1;
        const double seconds = makeTime(fields);
        Breakdown probe;
        if (!std::isnan(seconds) && breakDown(seconds, false, probe))
            eastSeconds = std::min(eastSeconds, probe.fields.tm_gmtoff);
    }
    return static_cast<double>(-eastSeconds) / 60.0;
}

void VsDate::construct(VsValue& out, VsContext& context, const VsExprList& arguments)
{
    auto* time = static_cast<GvSFTime*>(field(context));
    const int32_t n = arguments.count();
    if (n == 0) {
        if (time != nullptr) time->setValue(now());
    } else if (n == 1) {
        if (VsExpr* argument = arguments.at(0)) {
            VsValue value;
            argument->evaluate(value, context);
            VsValue ignored;
            assign(ignored, value, context);
        }
    } else if (n <= kMaxTimeArguments) {
        const double t = timeFromArguments(arguments, context);
        if (time != nullptr) time->setValue(t);
    } else {
        reportError(scriptReporter(context), L"date constructor not implemented in %s", locationText(context).text());
    }
    out.setObject(this);
}

void VsDate::callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context)
{
    const VsMemberNames& names = vsMemberNames();
    auto* time = static_cast<GvSFTime*>(field(context));
    if (time == nullptr) {
        VsField::callMethod(out, name, arguments, context);
        return;
    }
    const double t = time->getValue();
    const int32_t count = arguments.count();
    Breakdown local;
    const bool broken = breakDown(t, false, local);

    const std::pair<GAtom, int std::tm::*> getters[] = {
        {names.getDate, &std::tm::tm_mday},  {names.getDay, &std::tm::tm_wday},
        {names.getHours, &std::tm::tm_hour}, {names.getMinutes, &std::tm::tm_min},
        {names.getMonth, &std::tm::tm_mon},  {names.getSeconds, &std::tm::tm_sec},
        {names.getYear, &std::tm::tm_year},
    };
    // The getters ignore their arguments.
    for (const auto& [getterName, member] : getters) {
        if (name != getterName) continue;
        out.setNumber(broken ? static_cast<double>(local.fields.*member) : kNaN);
        return;
    }
    if (name == names.getTime) {
        out.setNumber(t);
        return;
    }
    if (name == names.getTimezoneOffset) {
        out.setNumber(timezoneOffsetMinutes());
        return;
    }

    const std::pair<GAtom, int std::tm::*> setters[] = {
        {names.setHours, &std::tm::tm_hour},  {names.setMinutes, &std::tm::tm_min},
        {names.setMonth, &std::tm::tm_mon},   {names.setSeconds, &std::tm::tm_sec},
        {names.setYear, &std::tm::tm_year},
    };
    for (const auto& [setterName, member] : setters) {
        if (name != setterName) continue;
        int32_t value = 0;
        if (count < 1 || !getIntArg(arguments, 0, context, value)) {
            reportBadArgument(context, name, count);
            return;
        }
        // A time without a breakdown has no fields to change.
        if (!broken) return;
        local.fields.*member = value;
        time->setValue(makeTime(local.fields) + local.fraction);
        return;
    }
    if (name == names.setTime) {
        double value = 0.0;
        if (count < 1 || !getDoubleArg(arguments, 0, context, value)) {
            reportBadArgument(context, name, count);
            return;
        }
        time->setValue(value);
        return;
    }
    if (name == names.toGMTString || name == names.toLocaleString) {
        if (count != 0) {
            reportBadArgument(context, name, count);
            return;
        }
        const bool gmt = name == names.toGMTString;
        Breakdown parts;
        GString text;
        if (!breakDown(t, gmt, parts) || !asciiTime(parts.fields, text)) return;
        if (gmt) text.appendText(L" GMT");
        out.setObject(new VsSFString(text));
        return;
    }
    if (name == names.UTC) {
        if (count > kMaxTimeArguments) {
            reportBadArgument(context, name, count);
            return;
        }
        out.setNumber(timeFromArguments(arguments, context));
        return;
    }
    if (name == names.parse) {
        GString text;
        if (count < 1 || !getStringArg(arguments, 0, context, text)) {
            reportBadArgument(context, name, count);
            return;
        }
        out.setNumber(parseDate(text));
        return;
    }
    VsField::callMethod(out, name, arguments, context);
}
