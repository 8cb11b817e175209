#include "navigation/CEventKinds.h"

#include <gtest/gtest.h>

#include <string>

#include "support/RecordingReporter.h"

// Kinds and groups by name and back; a value named twice answers its first row's name.
TEST(CEventKinds, NamesAndValuesOfKindsAndGroups)
{
    struct Case {
        const wchar_t* name;
        uint32_t value;
        const wchar_t* nameOfValue;
    };
    const Case cases[] = {
        {L"mousedown", 0x1, L"mousedown"},        {L"hitstatus", 0x40000, L"hitstatus"},
        {L"mousewheel", 0x800, L"mousewheel"},    {L"hmdposori", 0x20000000, L"hmdposori"},
        {L"mouse", 0x8081F, L"mouse"},            {L"key", 0x2200E0, L"key"},
        {L"click", 0x100, L"click"},              {L"touch", 0x3C00000, L"touch"},
        {L"guesture", 0x4000000, L"gesture"},     {L"gesture", 0x4000000, L"gesture"},
        {L"none", 0, L"none"},                    {L"all", 0xBFFFFFFF, L"all"},
        {L"<Invalid>", kEventKindInvalid, L"<Invalid>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventKindValue(c.name), c.value) << std::wstring(c.name).size();
        EXPECT_STREQ(eventKindName(c.value), c.nameOfValue);
    }
    // The group "click" shares its name with the single kind, which comes first by name.
    EXPECT_STREQ(eventKindName(0x300), L"click");
    EXPECT_EQ(eventKindValue(L"MouseDown"), kEventKindInvalid);
    EXPECT_EQ(eventKindValue(nullptr), kEventKindInvalid);
    EXPECT_EQ(eventKindName(0x4000), nullptr);
}

// Names set or clear their bits in order; an unknown name is reported and skipped.
TEST(CEventKinds, SensorEnableOptionSetsAndClearsNamedBits)
{
    struct Case {
        const wchar_t* text;
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {
        {L"Touch", 0, 0x2},
        {L"All=FALSE, Touch", 0xBFFFFFFF, 0x2},
        {L" GEOMETRY = false ,Key=TRUE", 0xBFFFFFFF, 0xBFFFFF01},
        {L"Anchor=false", 0x200, 0},
        {L"", 0x10, 0x10},
    };
    for (const Case& c : cases) {
        testsupport::RecordingReporter reporter;
        EXPECT_EQ(applySensorEnableOption(c.text, c.before, &reporter), c.after) << std::wstring(c.text).size();
        EXPECT_TRUE(reporter.records().empty());
    }
    testsupport::RecordingReporter reporter;
    EXPECT_EQ(applySensorEnableOption(L"touch,Sphere", 0, &reporter), 0x10u);
    EXPECT_EQ(reporter.texts(testsupport::Level::Warning),
              (std::vector<std::wstring>{L"setOption sensorEnable: touch unknown.\n"}));
}
