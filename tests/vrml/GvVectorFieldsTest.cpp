#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/BBox.h"
#include "support/TempFolder.h"
#include "vrml/AStream.h"
#include "vrml/GvVectorFields.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

std::wstring textOf(const GvField& field)
{
    GString text;
    EXPECT_TRUE(field.toText(text));
    return text.text();
}

struct TypeRow {
    RTType type;
    int32_t typeId;
    int32_t elementTypeId;
    int32_t components;  // single values only
    const wchar_t* defaultText;
};

TEST(GvVectorFieldsTest, TypeIdsDefaultsAndComponents)
{
    const TypeRow rows[] = {
        {GvSFVec2f::classType(), 16, 16, 2, L"0 0"},
        {GvSFVec3f::classType(), 18, 18, 3, L"0 0 0"},
        {GvSFVec4f::classType(), 29, 29, 4, L"0 0 0 0"},
        {GvSFVec2d::classType(), 35, 35, 2, L"0 0 "},
        {GvSFVec3d::classType(), 37, 37, 3, L"0 0 0"},
        {GvSFVec4d::classType(), 45, 45, 4, L"0 0 0 0"},
        {GvSFColor::classType(), 4, 4, 3, L"0 0 0"},
        {GvSFColorRGBA::classType(), 39, 39, 1, L"0 0 0 0"},
        {GvMFVec2f::classType(), 17, 16, 0, L"[]"},
        {GvMFVec3f::classType(), 19, 18, 0, L"[]"},
        {GvMFVec4f::classType(), 30, 29, 0, L"[]"},
        {GvMFVec2d::classType(), 36, 35, 0, L"[]"},
        {GvMFVec3d::classType(), 38, 37, 0, L"[]"},
        {GvMFColor::classType(), 5, 4, 0, L"[]"},
        {GvMFColorRGBA::classType(), 40, 39, 0, L"[]"},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type.typeName());
        std::unique_ptr<GvField> field(static_cast<GvField*>(row.type.createInstance()));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getTypeId(), row.typeId);
        EXPECT_EQ(field->getElementTypeId(), row.elementTypeId);
        EXPECT_TRUE(field->isDefault());
        EXPECT_EQ(textOf(*field), row.defaultText);
        EXPECT_EQ(field->interpolate(field.get(), field.get(), 0.5f) == -1, row.components == 0);
        if (auto* single = rtCast<GvSField>(field.get())) {
            EXPECT_EQ(single->getNumComponents(), row.components);
        }
    }
}

TEST(GvVectorFieldsTest, TextUsesADecimalPointUnderACommaLocale)
{
    DecimalCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    GvSFVec2f vector;
    vector.setValue(0.5f, -1.25f);
    EXPECT_EQ(textOf(vector), L"0.5 -1.25");
    GvSFVec3d precise;
    precise.setValue(0.5, 0.1, 2.0);
    EXPECT_EQ(textOf(precise), L"0.5 0.1 2");

    GvSFColor colour;
    EXPECT_TRUE(colour.fromText(L"0.5 0.25 1e-1"));
    EXPECT_EQ(colour.getValue().x, 0.5f);
    EXPECT_EQ(colour.getValue().y, 0.25f);
    EXPECT_EQ(colour.getValue().z, 0.1f);

    GvMFVec3f list;
    list.appendPoint(0.5f, 1.5f, 2.5f);
    GString element;
    EXPECT_TRUE(list.elementToText(element, 0));
    EXPECT_STREQ(element.text(), L"0.5 1.5 2.5");
}

TEST(GvVectorFieldsTest, TextFormatsPerType)
{
    GvSFVec3f single;
    single.setValue(1.2345678f, 0.0f, -2.0f);
    EXPECT_EQ(textOf(single), L"1.23457 0 -2");

    GvMFVec3f list;
    list.appendPoint(1.2345678f, 0.0f, -2.0f);
    GString element;
    EXPECT_TRUE(list.elementToText(element, 0));
    EXPECT_STREQ(element.text(), L"1.234568 0 -2");
    EXPECT_FALSE(list.elementToText(element, 1));

    GvSFVec2d twoDoubles;
    twoDoubles.setValue(0.1, 3.0);
    EXPECT_EQ(textOf(twoDoubles), L"0.1 3 ");

    list.appendPoint(4.0f, 5.0f, 6.0f);
    EXPECT_EQ(textOf(list), L"[1.234568 0 -2, 4 5 6]");
}

TEST(GvVectorFieldsTest, FromTextStoresWhatConvertedAndAlwaysTouches)
{
    GvSFVec3f vector;
    vector.setValue(7.0f, 8.0f, 9.0f);
    vector.setDefault(true);
    vector.clearChanged();

    EXPECT_FALSE(vector.fromText(L"1 2"));
    EXPECT_EQ(vector.getValue().x, 1.0f);
    EXPECT_EQ(vector.getValue().y, 2.0f);
    EXPECT_EQ(vector.getValue().z, 9.0f);
    EXPECT_FALSE(vector.isDefault());
    EXPECT_TRUE(vector.isChanged());

    EXPECT_TRUE(vector.fromText(L"  +1.5\t-2e1 .25 trailing"));
    EXPECT_EQ(vector.getValue().x, 1.5f);
    EXPECT_EQ(vector.getValue().y, -20.0f);
    EXPECT_EQ(vector.getValue().z, 0.25f);

    GvMFVec2f list;
    list.setValue(2, std::vector<float>{1.0f, 2.0f}.data());
    EXPECT_FALSE(list.elementFromText(L"3 x", 0));
    EXPECT_EQ(list[0].x, 3.0f);
    EXPECT_EQ(list[0].y, 2.0f);
    EXPECT_FALSE(list.elementFromText(L"1 1", 1));
}

TEST(GvVectorFieldsTest, VectorsBlendPerComponent)
{
    GvSFVec3f a, b, out;
    a.setValue(0.0f, 10.0f, -4.0f);
    b.setValue(1.0f, 20.0f, 4.0f);
    out.setDefault(true);
    EXPECT_EQ(out.interpolate(&a, &b, 0.25f), 1);
    EXPECT_EQ(out.getValue().x, 0.25f);
    EXPECT_EQ(out.getValue().y, 12.5f);
    EXPECT_EQ(out.getValue().z, -2.0f);
    EXPECT_FALSE(out.isDefault());

    GvSFVec4d da, db, dout;
    da.setValue(0.0, 1e10, 0.0, 0.0);
    db.setValue(1.0, 1e10 + 1.0, 0.0, 0.0);
    dout.interpolate(&da, &db, 0.5f);
    EXPECT_EQ(dout.getValue().y, 1e10 + 0.5);

    GvSFColorRGBA ca, cb, cout;
    ca.setValue(1.0f, 0.0f, 0.0f, 0.0f);
    cb.setValue(0.0f, 0.0f, 1.0f, 1.0f);
    cout.interpolate(&ca, &cb, 0.5f);
    EXPECT_EQ(cout.getValue().x, 0.5f);
    EXPECT_EQ(cout.getValue().z, 0.5f);
    EXPECT_EQ(cout.getValue().w, 0.5f);
}

TEST(GvVectorFieldsTest, ColourBlendsInHsv)
{
    GvSFColor red, blue, out;
    red.setValue(1.0f, 0.0f, 0.0f);
    blue.setValue(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(out.interpolate(&red, &blue, 0.5f), 1);
    EXPECT_NEAR(out.getValue().x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.getValue().y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.getValue().z, 0.0f, 1e-5f);
}

TEST(GvVectorFieldsTest, HsvConversions)
{
    float h, s, v;
    rgbToHsv({0.0f, 0.0f, 1.0f}, h, s, v);
    EXPECT_NEAR(h, 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(v, 1.0f);
    rgbToHsv({1.0f, 0.0f, 0.5f}, h, s, v);
    EXPECT_NEAR(h, 11.0f / 12.0f, 1e-6f);
    rgbToHsv({0.0f, 0.0f, 0.0f}, h, s, v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);

    Point3<float> atOne{9.0f, 9.0f, 9.0f}, atZero{7.0f, 7.0f, 7.0f};
    hsvToRgb(1.0f, 0.5f, 0.8f, atOne);
    hsvToRgb(0.0f, 0.5f, 0.8f, atZero);
    EXPECT_TRUE(atOne.equals(atZero));

    // Hues outside 0 to 1 leave the colour as passed in.
    for (float hue : {-0.1f, 1.5f, NAN}) {
        Point3<float> kept{0.25f, 0.5f, 0.75f};
        hsvToRgb(hue, 1.0f, 1.0f, kept);
        EXPECT_TRUE(kept.equals({0.25f, 0.5f, 0.75f})) << hue;
    }
    Point3<float> kept{0.1f, 0.2f, 0.3f};
    blendColorHsv(2.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, kept);
    EXPECT_TRUE(kept.equals({0.1f, 0.2f, 0.3f}));
}

TEST(GvVectorFieldsTest, JsonBracketsValuesAndFlattensLists)
{
    GvSFVec3f vector;
    vector.setValue(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(written(AStream::kJson, [&](AStream& s) { vector.writeValue(s); }), "[1,2,3]");
    EXPECT_EQ(written(AStream::kClassic, [&](AStream& s) { vector.writeValue(s); }), "1 2 3");

    GvMFVec3f list;
    list.appendPoint(1.0f, 2.0f, 3.0f);
    list.appendPoint(4.0f, 5.0f, 6.0f);
    std::string json = written(AStream::kJson, [&](AStream& s) { list.writeValue(s); });
    std::erase_if(json, [](char c) { return c == '\n' || c == '\t' || c == ' '; });
    EXPECT_EQ(json, "[1,2,3,4,5,6]");

    // The four-component double value and the four-float list element follow the same rule.
    GvSFVec4d four;
    four.setValue(1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(written(AStream::kJson, [&](AStream& s) { four.writeValue(s); }), "[1,2,3,4]");
    GvMFVec4f quads;
    quads.setValues(2, std::vector<Point4<float>>{{1, 2, 3, 4}, {5, 6, 7, 8}}.data());
    json = written(AStream::kJson, [&](AStream& s) { quads.writeValue(s); });
    std::erase_if(json, [](char c) { return c == '\n' || c == '\t' || c == ' '; });
    EXPECT_EQ(json, "[1,2,3,4,5,6,7,8]");
}

TEST(GvVectorFieldsTest, BinaryRunsTakeOnlyTheirCode)
{
    {
        ByteInput input("[ " + binaryRun('4', 1, floatBytes({1, 2, 3, 4})) + " ]");
        GvMFVec3f list;
        EXPECT_FALSE(list.readValue(input.parser));
        EXPECT_TRUE(input.log.saw(Level::Error, L"::binary values in wrong format for MFVec3f field."))
            << input.log.errors().size();
    }
    {
        ByteInput input("[ " + binaryRun('3', 2, floatBytes({1, 2, 3, 4, 5, 6})) + " ]");
        GvMFVec3f list;
        EXPECT_TRUE(list.readValue(input.parser));
        ASSERT_EQ(list.getCount(), 2);
        EXPECT_TRUE(list[1].equals({4, 5, 6}));
    }
    {
        ByteInput input("[ 0 0 0 0, " + binaryRun('4', 1, floatBytes({1, 2, 3, 4})) + " ]");
        GvMFColorRGBA list;
        EXPECT_TRUE(list.readValue(input.parser));
        ASSERT_EQ(list.getCount(), 2);
        EXPECT_TRUE(list[1].equals({1, 2, 3, 4}));
    }
    {
        ByteInput input("[ " + binaryRun('2', 1, floatBytes({1, 2})) + " ]");
        GvMFVec2d list;
        EXPECT_FALSE(list.readValue(input.parser));
        EXPECT_TRUE(input.log.saw(Level::Error, L"::binary values not supported for MFVec2d fields."));
    }
}

TEST(GvVectorFieldsTest, Vec2fListAsPoints)
{
    GvMFVec2f list;
    EXPECT_TRUE(list.get1ValueAsPoint3(0).equals({0, 0, 0}));
    EXPECT_TRUE(list.get1ValueAsPoint3(5).equals({0, 0, 0}));

    Point2Array source;
    source.append({1, 2});
    source.append({3, 4});
    EXPECT_EQ(list.setFromPoint2Array(source), 2);
    EXPECT_FALSE(list.isDefault());
    EXPECT_TRUE(list.get1ValueAsPoint3(1).equals({3, 4, 0}));
    EXPECT_TRUE(list.get1ValueAsPoint3(7).equals({3, 4, 0}));

    PointArray points;
    EXPECT_EQ(list.toPointArray(points), 2);
    EXPECT_TRUE(points[0].equals({1, 2, 0}));
}

TEST(GvVectorFieldsTest, Vec3fListHelpers)
{
    GvMFVec3f list;
    BBox box;
    EXPECT_FALSE(list.getBBox(box));
    list.appendPoint(1, -2, 3);
    list.appendPoint(-1, 5, 0);
    ASSERT_TRUE(list.getBBox(box));
    EXPECT_TRUE(box.minimum.equals({-1, -2, 0}));
    EXPECT_TRUE(box.maximum.equals({1, 5, 3}));

    PointArray copy;
    EXPECT_EQ(list.getValues(copy), 2);
    EXPECT_TRUE(copy[1].equals({-1, 5, 0}));
    EXPECT_EQ(list.getElementField(2), nullptr);
    EXPECT_EQ(list.getElementField(-1), nullptr);
    std::unique_ptr<GvSField> element(list.getElementField(0));
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(static_cast<GvSFVec3f&>(*element).getValue().equals({1, -2, 3}));
}

TEST(GvVectorFieldsTest, ListAutomationAccess)
{
    GvMFColor list;
    const float flat[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(list.setValue(7, flat), S_OK);
    EXPECT_EQ(list.getCount(), 2);

    // At the count: appends; past it: the gap is zero even where old elements lay.
    const float one[] = {9, 9, 9};
    EXPECT_EQ(list.set1Value(2, one), S_OK);
    EXPECT_EQ(list.setValue(0, nullptr), S_OK);
    EXPECT_EQ(list.set1Value(2, one), S_OK);
    ASSERT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list[0].equals({0, 0, 0}));
    EXPECT_TRUE(list[1].equals({0, 0, 0}));
    EXPECT_TRUE(list[2].equals({9, 9, 9}));

    float out[3] = {-1, -1, -1};
    EXPECT_EQ(list.get1Value(3, out), S_FALSE);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(list.get1Value(-1, out), S_FALSE);
    EXPECT_EQ(list.get1Value(2, out), S_OK);
    EXPECT_EQ(out[2], 9.0f);

    std::vector<float> all(12, -1.0f);
    EXPECT_EQ(list.getValue(12, all.data()), S_OK);
    EXPECT_EQ(all[8], 9.0f);
    EXPECT_EQ(all[9], -1.0f);
    int32_t size = 0;
    EXPECT_EQ(list.getSize(&size), S_OK);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(list.set1Value(-1, one), S_OK);
    EXPECT_EQ(list.getCount(), 3);
}

TEST(GvVectorFieldsTest, ReadModeStreamReadsTheComponents)
{
    const testsupport::TempFolder folder("vectorfields");
    const std::filesystem::path path = folder.file("readmode.txt");
    std::ofstream(path) << "1.5 -2 3\n";
    AStream stream(path.wstring().c_str(), "r");
    GvSFVec3f vector;
    EXPECT_TRUE(vector.writeValue(stream));
    EXPECT_TRUE(vector.getValue().equals({1.5f, -2.0f, 3.0f}));
    EXPECT_FALSE(vector.writeValue(stream));
}

}  // namespace
