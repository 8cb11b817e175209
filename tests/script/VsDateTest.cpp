/*
 * Checks the script Date object: constructor forms, getters, setters, texts, parsing and the zone
 * offset. A Date holds seconds since 1970 UTC as a double, while its parts are read and written in
 * local time, so tests that depend on the zone create a TimeZoneScope before they run any script.
 * runNumber serves bodies that should give one number without errors; tests that expect messages,
 * or call several functions, keep a ScriptFixture of their own. The zone belongs to the whole
 * process, so these tests must not share a process with threads that use local time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsDate.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

// Sets the process's time zone for its lifetime and puts the previous one back.
class TimeZoneScope {
public:
    // The previous value is copied into a string because the pointer from getenv may no longer be
    // valid after setenv.
    explicit TimeZoneScope(const char* zone)
    {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        setenv("TZ", zone, 1);
        // The C library takes over a changed TZ for certain only when tzset is called.
        tzset();
    }
    // Puts the old zone back even when an ASSERT leaves the test early.
    ~TimeZoneScope()
    {
        // A variable that did not exist before is removed again rather than given some text, so
        // the system's own default zone applies once more.
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, possibly while a later scope is active.
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> previous_;
};

// A POSIX zone rule, which needs no zone database. The sign counts westward, so -1 is one hour
// east of UTC. Summer time runs from the last Sunday of March to the last Sunday of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// A value that is no number becomes NaN, which equals nothing, so an EXPECT_EQ on it fails. To an
// isnan check, undefined and a NaN number look alike.
double number(const VsValue& value)
{
    return value.tag() == VsTag::Number ? value.number() : std::nan("");
}

// The number f() returns.
double runNumber(const wchar_t* body)
{
    ScriptFixture s(std::wstring(L"function f() { ") + body + L" }");
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    const VsValue result = s.call(L"f");
    // Any message fails the test, so bodies that are meant to report an error cannot go through
    // here.
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
    return number(result);
}

TEST(VsDate, ConstructorFormsMakeLocalStandardTime)
{
    const TimeZoneScope zone(kCentralEurope);
    // Years count from 1900 and months from 0, so 124, 0, 1 is 1 January 2024. Midnight UTC on
    // that day is 1704067200, and the zone takes off 3600. The seventh argument is milliseconds:
    // 15 s and 250 give 15.25.
    struct Case {
        const wchar_t* body;
        double seconds;
    } cases[] = {
        // Midnight at the start of 1 January 2024, an hour east of UTC.
        {L"return new Date(124, 0, 1).getTime();", 1704063600.0},
        {L"return new Date(124, 0, 1, 12, 30, 15, 250).getTime();", 1704063600.0 + 12 * 3600 + 30 * 60 + 15.25},
        // The record's daylight-saving flag is 0: a summer date counts in standard time too.
        {L"return new Date(124, 6, 1).getTime();", 1719788400.0},
        // Day 0 is the last day of the month before.
        {L"return new Date(124, 0).getTime();", 1704063600.0 - 86400},
        {L"return new Date(5.5).getTime();", 5.5},
        {L"var d = new Date(); d.setTime(7); return d.getTime();", 7.0},
    };
    for (const Case& c : cases) EXPECT_EQ(runNumber(c.body), c.seconds) << testsupport::textOf(VsValue(c.seconds));

    const double before = static_cast<double>(std::time(nullptr));
    const double now = runNumber(L"return new Date().getTime();");
    // std::time gives whole seconds, so the script's later time cannot be smaller. The upper bound
    // leaves a minute for a slow run.
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 60);

    // Eight arguments are one more than the longest form. The Date is still created, but keeps the
    // -1 it starts with.
    ScriptFixture s(L"function f() { var d = new Date(1, 2, 3, 4, 5, 6, 7, 8); return d.getTime(); }");
    ASSERT_TRUE(s.compiled);
    EXPECT_EQ(number(s.call(L"f")), -1.0) << "a fresh Date's time stays";
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"date constructor not implemented in function f()"));
}

TEST(VsDate, GettersBreakTheTimeDownInLocalTime)
{
    const TimeZoneScope zone(kCentralEurope);
    // 2024-03-15 10:30:45 local, a Friday.
    const std::wstring date = L"var d = new Date(124, 2, 15, 10, 30, 45, 500); ";
    struct Case {
        const wchar_t* call;
        double value;
    } cases[] = {
        {L"getDate", 15}, {L"getDay", 5},   {L"getHours", 10},   {L"getMinutes", 30},
        {L"getMonth", 2}, {L"getYear", 124}, {L"getSeconds", 45}, {L"getTimezoneOffset", -60},
    };
    // Each getter is passed a needless 1, which must be ignored without a message. Friday is 5
    // because days count from Sunday as 0, and the offset is -60 because it counts minutes west of
    // UTC.
    for (const Case& c : cases)
        EXPECT_EQ(runNumber((date + L"return d." + c.call + L"(1);").c_str()), c.value) << c.call;
}

TEST(VsDate, SettersNormaliseThroughMktime)
{
    const TimeZoneScope zone(kCentralEurope);
    const std::wstring date = L"var d = new Date(124, 2, 15, 10, 30, 45, 500); ";
    // A month past December moves to January of the next year, keeping day, time and fraction.
    EXPECT_EQ(runNumber((date + L"d.setMonth(12); return d.getYear() * 10000 + d.getMonth() * 100 + d.getDate();")
                            .c_str()),
              125 * 10000 + 0 * 100 + 15);
    // 15 March 2024 to 15 January 2025 is 306 days. Both dates fall in standard time, so no hour
    // is gained or lost.
    EXPECT_EQ(runNumber((date + L"var t = d.getTime(); d.setMonth(12); return d.getTime() - t;").c_str()),
              306 * 86400.0);
    // Hour 25 of the 15th is 1 o'clock on the 16th: 16 * 100 + 1.
    EXPECT_EQ(runNumber((date + L"d.setHours(25); return d.getDate() * 100 + d.getHours();").c_str()), 1601);
    EXPECT_EQ(runNumber((date + L"d.setYear(100); return d.getYear();").c_str()), 100);
    // One second before 10:30:00 is 10:29:59, so minutes and seconds combine to 2959.
    EXPECT_EQ(runNumber((date + L"d.setSeconds(-1); return d.getMinutes() * 100 + d.getSeconds();").c_str()),
              2959);
}

TEST(VsDate, TimeIsSecondsSince1970Utc)
{
    const TimeZoneScope zone(kCentralEurope);
    // Two of the functions build a 2024 date and then set the time to 0, so parts left over from
    // the constructor would show up in the text or the hour.
    ScriptFixture s(L"function f() { var d = new Date(124, 0, 1); d.setTime(0); return d.toGMTString(); }"
                    L"function local() { var d = new Date(0); return d.toLocaleString(); }"
                    L"function hours() { var d = new Date(124, 0, 1); d.setTime(0); return d.getHours(); }");
    ASSERT_TRUE(s.compiled);
    // The newline that ends the C library's date text stays, so it stands before GMT.
    EXPECT_EQ(textOf(s.call(L"f")), L"Thu Jan  1 00:00:00 1970\n GMT");
    EXPECT_EQ(textOf(s.call(L"local")), L"Thu Jan  1 01:00:00 1970\n");
    EXPECT_EQ(number(s.call(L"hours")), 1.0);
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

TEST(VsDate, BadArgumentsReport)
{
    const TimeZoneScope zone("UTC0");
    ScriptFixture s(L"function gmt() { var d = new Date(0); return d.toGMTString(1); }"
                    L"function local() { var d = new Date(0); return d.toLocaleString(1, 2); }"
                    L"function hours() { var d = new Date(0); var r = d.setHours('a'); return d.getTime(); }"
                    L"function none() { var d = new Date(0); return d.setTime(); }"
                    L"function utc() { var d = new Date(0); return d.UTC(1, 2, 3, 4, 5, 6, 7, 8); }");
    ASSERT_TRUE(s.compiled);
    struct Case {
        const wchar_t* function;
        const wchar_t* message;
    } cases[] = {
        {L"gmt", L"Date:Bad Argument for function toGMTString . (Num Args = 1) in function gmt()"},
        {L"local", L"Date:Bad Argument for function toLocaleString . (Num Args = 2) in function local()"},
        {L"none", L"Date:Bad Argument for function setTime . (Num Args = 0) in function none()"},
        {L"utc", L"Date:Bad Argument for function UTC . (Num Args = 8) in function utc()"},
    };
    for (const Case& c : cases) {
        s.reporter.clear();
        EXPECT_EQ(s.call(c.function).tag(), VsTag::Undefined) << c.function;
        // Comparing the whole list demands exactly one message per call, which is why the reporter
        // is cleared for each case.
        EXPECT_EQ(s.errors(), std::vector<std::wstring>{std::wstring(c.message) + L"\n"}) << s.reporter.all();
    }
    // The conversion reports first; the time stays.
    s.reporter.clear();
    EXPECT_EQ(number(s.call(L"hours")), 0.0);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"integer Number expected"));
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"Date:Bad Argument for function setHours . (Num Args = 1)"));
}

TEST(VsDate, UtcMethodBuildsLocalTimeWithoutChangingTheDate)
{
    const TimeZoneScope zone(kCentralEurope);
    // The result is local midnight plus half a second, the same base as the constructor's, not the
    // 1704067200 of midnight UTC.
    EXPECT_EQ(runNumber(L"var d = new Date(3); return d.UTC(124, 0, 1, 0, 0, 0, 500);"), 1704063600.5);
    EXPECT_EQ(runNumber(L"var d = new Date(3); d.UTC(124, 0, 1); return d.getTime();"), 3.0);
}

TEST(VsDate, TimesWithoutABreakdownGiveNaN)
{
    const TimeZoneScope zone("UTC0");
    // The parameter what picks the path: 1 reads a part, 2 makes a text, and any other value runs
    // a setter and returns the time.
    ScriptFixture s(L"function f(t, what) { var d = new Date(t); if (what == 1) return d.getHours(); "
                    L"if (what == 2) return d.toGMTString(); d.setHours(1); return d.getTime(); }");
    ASSERT_TRUE(s.compiled);
    // 1e300 lies far outside any integer time type, so none of these three values can be split
    // into calendar parts.
    for (const double t : {1e300, -1e300, std::nan("")}) {
        EXPECT_TRUE(std::isnan(number(s.call(L"f", {VsValue(t), VsValue(1.0)}))));
        EXPECT_EQ(s.call(L"f", {VsValue(t), VsValue(2.0)}).tag(), VsTag::Undefined);
        const double after = number(s.call(L"f", {VsValue(t), VsValue(3.0)}));
        // The setter must leave such a time alone. NaN does not equal itself and needs its own
        // check.
        EXPECT_TRUE(std::isnan(t) ? std::isnan(after) : after == t);
    }
}

TEST(VsDate, ParseReadsDateTexts)
{
    // 1994-11-06 08:49:37 UTC in each form; texts without a zone are UTC.
    const double expected = 784111777.0;
    // Three forms known from HTTP headers, then two ISO 8601 forms. In the last one 09:49:37 at
    // +01:00 is an hour less in UTC, the same instant.
    for (const wchar_t* text : {L"Sun, 06 Nov 1994 08:49:37 GMT", L"Sunday, 06-Nov-94 08:49:37 GMT",
                                L"Sun Nov  6 08:49:37 1994", L"1994-11-06T08:49:37Z", L"1994-11-06T09:49:37+01:00"})
        EXPECT_EQ(VsDate::parseDate(GString(text)), expected) << textOf(testsupport::text(text));
    // 31 February does not exist, and one stray character after a complete date is enough to
    // refuse the whole text.
    for (const wchar_t* text : {L"xyz", L"", L"2024-02-31", L"Sun, 06 Nov 1994 08:49:37 GMT\u00e9"})
        EXPECT_TRUE(std::isnan(VsDate::parseDate(GString(text)))) << textOf(testsupport::text(text));

    // As a method of a Date: the Date itself is not used.
    ScriptFixture s(L"function f(text) { var d = new Date(5); var r = d.parse(text); return d.getTime() == 5 ? r : -1; }");
    ASSERT_TRUE(s.compiled);
    // f returns -1 if parsing altered the Date, so this one comparison covers both the result and
    // the untouched time.
    EXPECT_EQ(number(s.call(L"f", {testsupport::text(L"Sun, 06 Nov 1994 08:49:37 GMT")})), expected);
    EXPECT_TRUE(std::isnan(number(s.call(L"f", {testsupport::text(L"xyz")}))));

    // The text toGMTString gives reads back.
    ScriptFixture back(L"function f() { var d = new Date(784111777); return d.parse(d.toGMTString()); }");
    ASSERT_TRUE(back.compiled);
    // This makes the parser accept the newline that toGMTString puts before GMT.
    EXPECT_EQ(number(back.call(L"f")), expected);
}

TEST(VsDate, TimezoneOffsetIsTheStandardOffset)
{
    // Offsets count minutes west of UTC, so EST5 gives 300. Three of the zones have summer time,
    // yet the expected values hold on whatever day the test runs.
    for (const auto& [zone, minutes] : {std::pair{"UTC0", 0.0}, std::pair{"EST5EDT,M3.2.0,M11.1.0", 300.0},
                                        std::pair{kCentralEurope, -60.0},
                                        std::pair{"AEST-10AEDT,M10.1.0,M4.1.0/3", -600.0}}) {
        // Made inside the loop, so each zone is undone before the next one is set.
        const TimeZoneScope scope(zone);
        EXPECT_EQ(VsDate::timezoneOffsetMinutes(), minutes) << zone;
    }
}

}  // namespace
