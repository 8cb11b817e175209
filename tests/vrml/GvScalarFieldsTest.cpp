#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"

namespace {

std::wstring textOf(const GvField& field)
{
    GString text;
    EXPECT_TRUE(field.toText(text));
    return text.text();
}

TEST(GvScalarFieldsTest, TypeIdsAndDefaults)
{
    struct Row {
        RTType type;
        int32_t typeId;
        int32_t elementTypeId;
        const wchar_t* defaultText;
    };
    const Row rows[] = {
        {GvSFLong::classType(), 23, 23, L"0"},   {GvSFInt32::classType(), 8, 8, L"0"},
        {GvSFDouble::classType(), 33, 33, L"0"}, {GvMFLong::classType(), 24, 23, L"[]"},
        {GvMFInt32::classType(), 9, 8, L"[]"},   {GvMFDouble::classType(), 34, 33, L"[]"},
        {GvMFTime::classType(), 25, 3, L"[]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type.typeName());
        std::unique_ptr<GvField> field(static_cast<GvField*>(row.type.createInstance()));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getTypeId(), row.typeId);
        EXPECT_EQ(field->getElementTypeId(), row.elementTypeId);
        EXPECT_EQ(textOf(*field), row.defaultText);
    }
    EXPECT_TRUE(GvSFInt32::classType().inherits(GvSFLong::classType()));
    EXPECT_TRUE(GvMFInt32::classType().inherits(GvMFLong::classType()));
}

TEST(GvScalarFieldsTest, IntegerBlendTruncatesTowardZero)
{
    struct Row {
        int32_t a, b;
        float t;
        int32_t expected;
    };
    const Row rows[] = {
        {2, 6, 0.5f, 4},
        {0, 3, 0.5f, 1},
        {-3, 0, 0.5f, -1},
        {0, -3, 0.5f, -1},
        {10, 20, 1.0f, 20},
        // Extrapolation beyond the 32-bit range saturates.
        {0, std::numeric_limits<int32_t>::max(), 4.0f, std::numeric_limits<int32_t>::max()},
        {0, std::numeric_limits<int32_t>::min(), 4.0f, std::numeric_limits<int32_t>::min()},
    };
    for (const Row& row : rows) {
        GvSFInt32 a(row.a), b(row.b), out;
        EXPECT_EQ(out.interpolate(&a, &b, row.t), 1);
        EXPECT_EQ(out.getValue(), row.expected) << row.a << " " << row.b << " " << row.t;
        EXPECT_FALSE(out.isDefault());
    }
}

TEST(GvScalarFieldsTest, DoubleTextIsLocaleFree)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    GvSFDouble value(0.5);
    const std::wstring text = textOf(value);
    GvSFDouble back;
    const bool converted = back.fromText(L"0.25");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, L"0.5");
    EXPECT_TRUE(converted);
    EXPECT_EQ(back.getValue(), 0.25);
}

TEST(GvScalarFieldsTest, FromTextOfScalars)
{
    // A double that does not convert leaves value and flags alone.
    GvSFDouble value(4.0);
    value.setDefault(true);
    value.clearChanged();
    EXPECT_FALSE(value.fromText(L"none"));
    EXPECT_EQ(value.getValue(), 4.0);
    EXPECT_TRUE(value.isDefault());
    EXPECT_FALSE(value.isChanged());

    // An integer touches either way; out of range does not convert.
    GvSFInt32 number(7);
    number.setDefault(true);
    EXPECT_FALSE(number.fromText(L"99999999999"));
    EXPECT_EQ(number.getValue(), 7);
    EXPECT_FALSE(number.isDefault());
    EXPECT_TRUE(number.fromText(L" -42 "));
    EXPECT_EQ(number.getValue(), -42);

    GvMFTime times;
    times.setValue(1, std::vector<double>{0.0}.data());
    EXPECT_TRUE(times.elementFromText(L"1234567890.125", 0));
    GString element;
    EXPECT_TRUE(times.elementToText(element, 0));
    EXPECT_STREQ(element.text(), L"1234567890.125");
}

TEST(GvScalarFieldsTest, IntegerListsAndTheirAutomation)
{
    GvMFInt32 list;
    GvTextParser parser;
    parser.setInputString(L"[ 1, -2 3 ]");
    EXPECT_TRUE(list.readValue(parser));
    EXPECT_EQ(textOf(list), L"[1, -2, 3]");

    EXPECT_EQ(list.set1Value(3, 4), S_OK);
    int32_t values[8] = {};
    EXPECT_EQ(list.getValue(8, values), S_OK);
    EXPECT_EQ(values[3], 4);
    EXPECT_EQ(values[4], 0);
    int32_t one = -1;
    EXPECT_EQ(list.get1Value(4, &one), S_FALSE);
    EXPECT_EQ(one, -1);

    std::unique_ptr<GvSField> element(list.getElementField(1));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getTypeId(), GvFieldTypeId::SFInt32);
    EXPECT_EQ(static_cast<GvSFInt32&>(*element).getValue(), -2);

    GvMFLong plain;
    std::unique_ptr<GvSField> plainElement(plain.getElementField(0));
    EXPECT_EQ(plainElement, nullptr);
    EXPECT_EQ(plain.setValues(2, values), 2);
    plainElement.reset(plain.getElementField(0));
    ASSERT_NE(plainElement, nullptr);
    EXPECT_EQ(plainElement->getTypeId(), GvFieldTypeId::SFLong);
}

}  // namespace
