/*
 * Checks the rotation, rotation list and matrix fields by sending values through each way in and
 * out and comparing what comes back. Fields are found by type name, written by the classic or JSON
 * stream, parsed again by readBack, set from text or float arrays, and interpolated. Values that
 * only pass through a text or an array are compared exactly, while results of trigonometry are
 * compared within a small tolerance. The blend and matrix decomposition functions are also called
 * directly, with inputs whose answers can be worked out by hand.
 */
#include "vrml/GvRotationFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include "FieldTestSupport.h"
#include "core/EngineClasses.h"
#include "io/GMemoryStreams.h"
#include "io/GReporter.h"
#include "vrml/AStream.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvTextParser.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

using fieldtest::Level;
using fieldtest::binaryRun;
using fieldtest::ByteInput;
using fieldtest::floatBytes;
using fieldtest::written;

// Reads a classic value text with a string parser, as the field readers see it after a field name.
bool readBack(GvField& field, const std::string& text)
{
    // Widening char by char is enough because the texts are plain ASCII numbers and brackets. The
    // wide string is declared before the parser, so its buffer outlives it.
    const std::wstring wide(text.begin(), text.end());
    GvTextParser parser;
    parser.setInputString(wide.c_str());
    // The text is a bare value without a file header, so the header is marked as read before the
    // field starts.
    parser.headerRead = 1;
    // With no reporter, a failed read shows only in the return value.
    parser.reporter = nullptr;
    return field.readValue(parser);
}

// Compares bits, not numbers: 0.0f and -0.0f count as different, so a round trip has to give back
// the very same floats.
bool sameRotation(const Rotation& a, const Rotation& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares component by component, so an equivalent rotation in another form fails: (0 0 1, 0.5)
// does not match (0 0 -1, -0.5).
bool near(const Rotation& r, float x, float y, float z, float angle)
{
    constexpr float eps = 1e-5f;
    return std::fabs(r.x - x) < eps && std::fabs(r.y - y) < eps && std::fabs(r.z - z) < eps &&
           std::fabs(r.angle - angle) < eps;
}

TEST(GvRotationFieldsTest, TypeRecordsIdsAndDefaults)
{
    struct Row {
        const wchar_t* typeName;
        int32_t typeId;
        int32_t elementTypeId;
    };
    // A single-valued field is its own element type, while the list with id 13 names the id of its
    // elements, 12.
    const Row rows[] = {{L"SFRotation", 12, 12}, {L"MFRotation", 13, 12}, {L"SFMatrix", 22, 22}};
    for (const Row& row : rows) {
        std::unique_ptr<GvField> field(GvField::createByTypeName(row.typeName));
        ASSERT_NE(field, nullptr) << row.typeName;
        EXPECT_STREQ(field->getTypeName(), row.typeName);
        EXPECT_EQ(field->getTypeId(), row.typeId);
        EXPECT_EQ(field->getElementTypeId(), row.elementTypeId);
        // The field serves as both ends and as the result. Lists answer -1 because they do not
        // interpolate, and the first letter of the type name tells the two cases apart.
        EXPECT_EQ(field->interpolate(field.get(), field.get(), 0.5f), row.typeName[0] == L'M' ? -1 : 1);
    }

    // The field factory finds every class of the family, SFPath included, by its type record.
    GTelvoraFieldFactory factory(GvFieldFactoryFlags::kStandard, engineClassTables());
    const std::pair<const wchar_t*, int32_t> made[] = {
        {L"SFRotation", 12}, {L"MFRotation", 13}, {L"SFMatrix", 22}, {L"SFPath", 43}};
    for (const auto& [name, typeId] : made) {
        std::unique_ptr<GvField> field(factory.create(GAtom(name)));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->getTypeId(), typeId);
        EXPECT_STREQ(field->getTypeName(), name);
    }

    GvSFRotation rotation;
    GString text;
    EXPECT_TRUE(rotation.toText(text));
    // A new rotation has the z axis with angle 0, not an all-zero axis.
    EXPECT_STREQ(text.text(), L"0 0 1 0");
    EXPECT_EQ(rotation.getNumComponents(), 4);

    GvSFMatrix matrix;
    EXPECT_EQ(matrix.getNumComponents(), 16);
    EXPECT_EQ(matrix.getValue().kind, Matrix::kIdentity);
    EXPECT_TRUE(matrix.toText(text));
    // Numbers in a row are split by spaces and each row ends in a tab, the last one too.
    EXPECT_STREQ(text.text(), L"1 0 0 0\t0 1 0 0\t0 0 1 0\t0 0 0 1\t");
}

TEST(GvRotationFieldsTest, ClassicRoundTripThroughWriteAndRead)
{
    GvSFRotation rotation;
    rotation.setValue(0.0f, 1.0f, 0.0f, 1.5f);
    GvSFRotation rotationBack;
    ASSERT_TRUE(readBack(rotationBack, written(AStream::kClassic, [&](AStream& s) { rotation.writeValue(s); })));
    EXPECT_TRUE(sameRotation(rotationBack.getValue(), rotation.getValue()));

    GvMFRotation list;
    // These values are exact binary fractions, so their decimal text loses nothing and the bitwise
    // comparison below can hold.
    const Rotation values[] = {{0.0f, 0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.0f, -0.25f}, {0.5f, 0.5f, 0.0f, 3.0f}};
    list.setValues(3, values);
    GvMFRotation listBack;
    ASSERT_TRUE(readBack(listBack, written(AStream::kClassic, [&](AStream& s) { list.writeValue(s); })));
    ASSERT_EQ(listBack.getCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(sameRotation(listBack[i], values[i])) << i;

    GvSFMatrix matrix;
    const float elements[16] = {0.5f, -2.0f, 0.0f, 0.0f, 1.25f, 3.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, 1.0f, 0.0f, 10.0f, -7.5f, 0.125f, 1.0f};
    ASSERT_EQ(matrix.setValue(elements), S_OK);
    GvSFMatrix matrixBack;
    const std::string matrixText = written(AStream::kClassic, [&](AStream& s) { matrix.writeValue(s); });
    // The matrix writer uses seven decimals, unlike the shortest form that toText gives.
    EXPECT_NE(matrixText.find("-7.5000000"), std::string::npos) << matrixText;
    ASSERT_TRUE(readBack(matrixBack, matrixText));
    EXPECT_EQ(std::memcmp(matrixBack.getValue().m, elements, sizeof elements), 0);
    EXPECT_EQ(matrixBack.getValue().kind, Matrix::kGeneral);
}

TEST(GvRotationFieldsTest, JsonBracketsValuesAndFlattensLists)
{
    GvSFRotation rotation;
    rotation.setValue(0.0f, 1.0f, 0.0f, 1.5f);
    std::string json = written(AStream::kJson, [&](AStream& s) { rotation.writeValue(s); });
    // Line breaks and indentation are dropped so that only the brackets, commas and numbers are
    // compared.
    std::erase_if(json, [](char c) { return c == '\n' || c == '\t' || c == ' '; });
    EXPECT_EQ(json, "[0,1,0,1.5]");

    GvMFRotation list;
    const Rotation values[] = {{0, 0, 1, 0}, {1, 0, 0, 2}};
    list.setValues(2, values);
    json = written(AStream::kJson, [&](AStream& s) { list.writeValue(s); });
    std::erase_if(json, [](char c) { return c == '\n' || c == '\t' || c == ' '; });
    EXPECT_EQ(json, "[0,0,1,0,1,0,0,2]");

    GvSFMatrix matrix;
    json = written(AStream::kJson, [&](AStream& s) { matrix.writeValue(s); });
    std::erase_if(json, [](char c) { return c == '\n' || c == '\t' || c == ' '; });
    EXPECT_EQ(json.front(), '[');
    EXPECT_EQ(json.back(), ']');
    // Sixteen numbers in one flat array need 15 commas; a bracket per row would not show here, but
    // the prefix check below covers the start.
    EXPECT_EQ(std::count(json.begin(), json.end(), ','), 15);
    EXPECT_EQ(json.substr(0, 21), "[1.0000000,0.0000000,");
}

TEST(GvRotationFieldsTest, ReadingStopsAtTheFirstMissingNumber)
{
    GvSFRotation rotation;
    EXPECT_FALSE(readBack(rotation, "0 1 0 }"));
    // What was read before the failure stays in the field: y is 1 although it starts as 0.
    EXPECT_EQ(rotation.getValue().y, 1.0f);

    GvSFMatrix matrix;
    EXPECT_FALSE(readBack(matrix, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 }"));
    // The kind leaves identity even though the sixteenth number is missing, because the elements
    // no longer form the identity.
    EXPECT_EQ(matrix.getValue().kind, Matrix::kGeneral);

    GvMFRotation list;
    // The second rotation breaks off after two of its four numbers, which fails the whole list.
    EXPECT_FALSE(readBack(list, "[ 0 0 1 0, 1 0 ]"));
}

TEST(GvRotationFieldsTest, TextFormsStoreWhatConvertedAndTouch)
{
    GvSFRotation rotation;
    EXPECT_FALSE(rotation.fromText(L"1 0"));
    // A failed conversion still counts as a change and still ends the default state.
    EXPECT_TRUE(rotation.isChanged());
    EXPECT_FALSE(rotation.isDefault());
    EXPECT_TRUE(rotation.fromText(L"0 1 0 -1.5"));
    GString text;
    EXPECT_TRUE(rotation.toText(text));
    EXPECT_STREQ(text.text(), L"0 1 0 -1.5");

    // Fifteen numbers: false, but the fifteen are kept and the kind is general.
    GvSFMatrix matrix;
    EXPECT_FALSE(matrix.fromText(L"2 0 0 0\t0 2 0 0\t0 0 2 0\t5 6 7"));
    EXPECT_EQ(matrix.getValue().kind, Matrix::kGeneral);
    // The fifteenth number lands in m[3][2], since 3 * 4 + 2 = 14 counting from 0; m[3][3] keeps
    // the 1 it had before.
    EXPECT_EQ(matrix.getValue().m[3][2], 7.0f);
    EXPECT_EQ(matrix.getValue().m[3][3], 1.0f);
    EXPECT_TRUE(matrix.isChanged());
    EXPECT_FALSE(matrix.isDefault());
    EXPECT_TRUE(matrix.fromText(L"2 0 0 0\t0 2 0 0\t0 0 2 0\t5 6 7 1\t"));
    EXPECT_TRUE(matrix.toText(text));
    EXPECT_STREQ(text.text(), L"2 0 0 0\t0 2 0 0\t0 0 2 0\t5 6 7 1\t");

    GvMFRotation list;
    list.setCount(2);
    EXPECT_TRUE(list.elementFromText(L"1 0 0 0.5", 1));
    EXPECT_TRUE(list.elementToText(text, 1));
    EXPECT_STREQ(text.text(), L"1 0 0 0.5");
    // Index 2 is one past the end of a list of two. Text never grows the list, whereas set1Value
    // appends at that index.
    EXPECT_FALSE(list.elementFromText(L"1 0 0 0.5", 2));
}

TEST(GvRotationFieldsTest, BinaryRunsTakeCodeThreeAsRotations)
{
    {
        // Four floats would fill one rotation, but the code of the run decides, so code 4 is
        // refused whatever its length.
        ByteInput input("[ " + binaryRun('4', 1, floatBytes({1, 2, 3, 4})) + " ]");
        GvMFRotation list;
        EXPECT_FALSE(list.readValue(input.parser));
        EXPECT_TRUE(input.log.saw(Level::Error, L"::binary values in wrong format for MFRotation field."));
    }
    {
        // Two rotations take eight floats, four for each.
        ByteInput input("[ " + binaryRun('3', 2, floatBytes({0, 0, 1, 0.5f, 1, 0, 0, 2})) + " ]");
        GvMFRotation list;
        EXPECT_TRUE(list.readValue(input.parser));
        ASSERT_EQ(list.getCount(), 2);
        EXPECT_TRUE(sameRotation(list[1], Rotation{1, 0, 0, 2}));
    }
    {
        // A run that ends early leaves the list as it was.
        ByteInput input("[ 0 1 0 1, " + binaryRun('3', 2, floatBytes({0, 0, 1, 0.5f})) + " ]");
        // The run announces two rotations but carries the four floats of one, after a first
        // rotation given as plain text.
        GvMFRotation list;
        EXPECT_FALSE(list.readValue(input.parser));
        EXPECT_TRUE(input.log.saw(Level::Error, L"Couldn't read binary value of MFRotation field"));
    }
}

TEST(GvRotationFieldsTest, InterpolationBlendsSphericallyAndFires)
{
    GvSFRotation a, b, result;
    a.setValue(0, 0, 1, 0);
    b.setValue(0, 0, 2, kPi / 2);  // the axis need not be a unit vector
    // Cleared first, so that the changed flag checked below can only come from interpolate.
    result.clearChanged();
    EXPECT_EQ(result.interpolate(&a, &b, 0.5f), 1);
    // Halfway between 0 and a quarter turn is pi / 4, and the axis comes back with length 1.
    EXPECT_TRUE(near(result.getValue(), 0, 0, 1, kPi / 4));
    EXPECT_TRUE(result.isChanged());
    EXPECT_FALSE(result.isDefault());

    Rotation r;
    slerpRotation(r, Rotation{1, 0, 0, 0.5f}, Rotation{1, 0, 0, 1.5f}, 0.25f);
    // On a shared axis the angle runs linearly: 0.5 + 0.25 * (1.5 - 0.5) = 0.75.
    EXPECT_TRUE(near(r, 1, 0, 0, 0.75f));
    // A vanishing axis counts as no rotation, so the blend runs from the identity.
    slerpRotation(r, Rotation{0, 0, 0, 2.0f}, Rotation{0, 1, 0, 1.0f}, 1.0f);
    EXPECT_TRUE(near(r, 0, 1, 0, 1.0f));

    // Matrices are not blended: below 0.5 the first end is taken whole, from 0.5 on the second,
    // together with its kind.
    GvSFMatrix m0, m1, pick;
    Matrix scaled;
    scaled.scale({2, 2, 2});
    m1.setValue(scaled);
    pick.interpolate(&m0, &m1, 0.49f);
    EXPECT_EQ(pick.getValue().kind, Matrix::kIdentity);
    pick.interpolate(&m0, &m1, 0.5f);
    EXPECT_EQ(pick.getValue().kind, scaled.kind);
    EXPECT_EQ(pick.getValue().m[1][1], 2.0f);
}

TEST(GvRotationFieldsTest, DecomposeSplitsScaleShearRotationTranslation)
{
    Point3<float> scale, shear, translation;
    Rotation rotation;

    Matrix translated;
    translated.initTranslation({1, 2, 3});
    ASSERT_TRUE(decomposeMatrix(translated, scale, shear, rotation, translation));
    EXPECT_TRUE(scale.equals({1, 1, 1}));
    EXPECT_TRUE(shear.equals({0, 0, 0}));
    EXPECT_NEAR(rotation.angle, 0.0f, 1e-6f);
    EXPECT_TRUE(translation.equals({1, 2, 3}));

    Matrix mirror;
    // A reflection is no rotation, so the sign goes into all three scales and a half turn about x
    // makes up the rest: diag(1, -1, -1) times -1 is diag(-1, 1, 1).
    mirror.m[0][0] = -1.0f;
    decomposeMatrix(mirror, scale, shear, rotation, translation);
    EXPECT_TRUE(scale.equals({-1, -1, -1}));
    // A half turn about x equals one about -x, so the sign of the axis is left open.
    EXPECT_NEAR(std::fabs(rotation.x), 1.0f, 1e-6f);
    EXPECT_NEAR(rotation.angle, kPi, 1e-5f);

    // Scale, then a quarter turn about y, then a move: each part comes back, and w is divided out.
    Matrix composed;
    composed.scale({2, 3, 4});
    Matrix turn;
    turn.setAxisAngle({0, 1, 0}, kPi / 2);
    composed.postMultiply(turn);
    Matrix move;
    move.initTranslation({5, 6, 7});
    composed.postMultiply(move);
    // Doubling all sixteen values, m[3][3] included, leaves the transform the same. Without the
    // division the scale would come out as 4, 6, 8 and the move as 10, 12, 14.
    for (auto& row : composed.m) {
        for (float& value : row)
            value *= 2.0f;
    }
    decomposeMatrix(composed, scale, shear, rotation, translation);
    EXPECT_NEAR(scale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(scale.y, 3.0f, 1e-5f);
    EXPECT_NEAR(scale.z, 4.0f, 1e-5f);
    EXPECT_NEAR(shear.x, 0.0f, 1e-5f);
    EXPECT_TRUE(near(rotation, 0, 1, 0, kPi / 2));
    EXPECT_NEAR(translation.x, 5.0f, 1e-5f);
    EXPECT_NEAR(translation.z, 7.0f, 1e-5f);
}

TEST(GvRotationFieldsTest, AutomationAccess)
{
    GvSFRotation rotation;
    const float in[4] = {1, 0, 0, 0.5f};
    EXPECT_EQ(rotation.setValueFloats(in), S_OK);
    float out[4] = {};
    EXPECT_EQ(rotation.getValue(out), S_OK);
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    EXPECT_EQ(rotation.setValueFloats(nullptr), E_POINTER);

    GvMFRotation list;
    // Nine floats hold two whole rotations; the leftover 99 is dropped.
    const float flat[9] = {0, 0, 1, 0, 1, 0, 0, 2, 99};
    EXPECT_EQ(list.setValue(9, flat), S_OK);
    EXPECT_EQ(list.getCount(), 2);
    // An index outside the list gives S_FALSE, which is still a success code to the SUCCEEDED
    // macro, so callers must compare the result itself.
    EXPECT_EQ(list.set1Value(-1, in), S_FALSE);
    EXPECT_EQ(list.get1Value(-1, out), S_FALSE);
    EXPECT_EQ(list.get1Value(2, out), S_FALSE);
    // Writing at the index equal to the count appends an element.
    EXPECT_EQ(list.set1Value(2, in), S_OK);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_TRUE(sameRotation(list[2], Rotation{1, 0, 0, 0.5f}));
    // The caller owns the returned field, which holds the element's value as a field of its own.
    std::unique_ptr<GvSField> element(list.getElementField(1));
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(sameRotation(static_cast<GvSFRotation&>(*element).getValue(), Rotation{1, 0, 0, 2}));
    EXPECT_EQ(list.getElementField(3), nullptr);

    GvSFMatrix matrix;
    float elements[16] = {};
    EXPECT_EQ(matrix.getValue(elements), S_OK);
    EXPECT_EQ(elements[5], 1.0f);
    EXPECT_EQ(matrix.getValue(nullptr), E_POINTER);
    // The cast picks the float array overload, as setValue also takes a Matrix.
    EXPECT_EQ(matrix.setValue(static_cast<const float*>(nullptr)), E_POINTER);
    // Element 12 is m[3][0], the first number of the fourth row.
    elements[12] = 4.0f;
    matrix.clearChanged();
    EXPECT_EQ(matrix.setValue(elements), S_OK);
    EXPECT_EQ(matrix.getValue().kind, Matrix::kGeneral);
    EXPECT_EQ(matrix.getValue().m[3][0], 4.0f);
    EXPECT_TRUE(matrix.isChanged());

    // Copies keep the source's kind.
    GvSFMatrix copy;
    copy.copyFrom(matrix);
    EXPECT_EQ(copy.getValue().kind, Matrix::kGeneral);
    Matrix moved;
    moved.initTranslation({1, 0, 0});
    // Setting from a Matrix takes over its kind, where setting from floats marks the value as
    // general.
    matrix.setValue(moved);
    copy.copyFrom(matrix);
    EXPECT_EQ(copy.getValue().kind, moved.kind);
}

}  // namespace
