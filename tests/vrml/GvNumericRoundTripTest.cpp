#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "vrml/AStream.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvVectorFields.h"

namespace {

// Values are compared bit for bit, so every one below is a binary fraction short enough in decimal for the
// writer's precision (7 significant digits for floats, 16 for doubles): neither writing nor reading rounds
// it. Some are written with an exponent.
template <class Field>
bool sameSingle(const GvField& a, const GvField& b)
{
    const auto x = static_cast<const Field&>(a).getValue();
    const auto y = static_cast<const Field&>(b).getValue();
    return std::memcmp(&x, &y, sizeof x) == 0;
}

template <class List>
bool sameList(const GvField& a, const GvField& b)
{
    const auto& x = static_cast<const List&>(a);
    const auto& y = static_cast<const List&>(b);
    return x.getCount() == y.getCount() &&
           (x.getCount() == 0 ||
            std::memcmp(x.storage().data(), y.storage().data(), sizeof(x[0]) * static_cast<size_t>(x.getCount())) == 0);
}

bool sameImage(const GvField& a, const GvField& b)
{
    return static_cast<const GvSFImage&>(a).equals(static_cast<const GvSFImage&>(b));
}

template <class Field, class... Args>
std::unique_ptr<GvField> single(Args... components)
{
    auto field = std::make_unique<Field>();
    field->setValue(components...);
    return field;
}

template <class List, class Scalar>
std::unique_ptr<GvField> list(std::vector<Scalar> scalars)
{
    auto field = std::make_unique<List>();
    field->setValue(static_cast<int32_t>(scalars.size()), scalars.data());
    return field;
}

std::unique_ptr<GvField> longList(std::vector<int32_t> values)
{
    auto field = std::make_unique<GvMFLong>();
    field->setValues(static_cast<int32_t>(values.size()), values.data());
    return field;
}

std::unique_ptr<GvField> image()
{
    auto field = std::make_unique<GvSFImage>();
    const uint32_t pixels[] = {0, 0xFF, 0x10FF, 0xFFFF, 0x8001, 0x7F7F};
    field->setImage(3, 2, 2, pixels);
    return field;
}

struct Row {
    const char* name;
    std::function<std::unique_ptr<GvField>()> make;
    bool (*same)(const GvField&, const GvField&);
};

// Writes through a classic-syntax stream set up as the scene writer does.
std::string writtenClassic(GvField& field)
{
    const testsupport::TempFolder folder("numeric-round-trip");
    const std::filesystem::path path = folder.file("field.wrl");
    {
        AStream stream(path.wstring().c_str(), "w");
        stream.syntax = AStream::kClassic;
        stream.commentChar = L'#';
        stream.listOpen = L'[';
        stream.listClose = L']';
        stream.itemSeparator = L',';
        EXPECT_TRUE(field.writeValue(stream));
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GvNumericRoundTripTest, ClassicWriteReadsBackEqual)
{
    const Row rows[] = {
        {"SFLong", [] { return single<GvSFLong>(-2147483647 - 1); }, sameSingle<GvSFLong>},
        {"SFInt32", [] { return single<GvSFInt32>(123456789); }, sameSingle<GvSFInt32>},
        {"SFDouble", [] { return single<GvSFDouble>(0.375); }, sameSingle<GvSFDouble>},
        {"SFVec2f", [] { return single<GvSFVec2f>(1.5f, -0.0009765625f); }, sameSingle<GvSFVec2f>},
        {"SFVec3f", [] { return single<GvSFVec3f>(3.140625f, 1234567.0f, -0.25f); }, sameSingle<GvSFVec3f>},
        {"SFVec4f", [] { return single<GvSFVec4f>(0.125f, -0.75f, 0.3125f, 1.5e7f); }, sameSingle<GvSFVec4f>},
        {"SFVec2d", [] { return single<GvSFVec2d>(0.0625, -1234567890.125); }, sameSingle<GvSFVec2d>},
        {"SFVec3d", [] { return single<GvSFVec3d>(9.5367431640625e-7, 2.5, -0.375); }, sameSingle<GvSFVec3d>},
        {"SFVec4d", [] { return single<GvSFVec4d>(1.0, 0.6875, 1.25e20, -4.0); }, sameSingle<GvSFVec4d>},
        {"SFColor", [] { return single<GvSFColor>(0.75f, 0.5f, 0.125f); }, sameSingle<GvSFColor>},
        {"SFColorRGBA", [] { return single<GvSFColorRGBA>(0.75f, 0.5f, 0.125f, 0.25f); }, sameSingle<GvSFColorRGBA>},
        {"MFLong", [] { return longList({1, -2, 3, 4, 5, 6}); }, sameList<GvMFLong>},
        {"MFInt32", [] { return list<GvMFInt32, int32_t>({7, 0, -7}); }, sameList<GvMFInt32>},
        {"MFInt32 one", [] { return list<GvMFInt32, int32_t>({42}); }, sameList<GvMFInt32>},
        {"MFDouble", [] { return list<GvMFDouble, double>({0.5, -0.25, 9.5367431640625e-7}); }, sameList<GvMFDouble>},
        {"MFTime", [] { return list<GvMFTime, double>({1234567890.5, 0}); }, sameList<GvMFTime>},
        {"MFVec2f", [] { return list<GvMFVec2f, float>({1, 2, 0.5f, -0.5f}); }, sameList<GvMFVec2f>},
        {"MFVec3f",
         [] {
             return list<GvMFVec3f, float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 0.125f, 0.25f, 0.375f, 0.0009765625f, 2e3f, 3});
         },
         sameList<GvMFVec3f>},
        {"MFVec3f empty", [] { return list<GvMFVec3f, float>({}); }, sameList<GvMFVec3f>},
        {"MFVec4f", [] { return list<GvMFVec4f, float>({1, 2, 3, 4, 5, 6, 7, 8}); }, sameList<GvMFVec4f>},
        {"MFVec2d", [] { return list<GvMFVec2d, double>({0.125, 0.25, 0.375, 0.4375}); }, sameList<GvMFVec2d>},
        {"MFVec3d", [] { return list<GvMFVec3d, double>({0.5, 1.75, -0.125}); }, sameList<GvMFVec3d>},
        {"MFColor", [] { return list<GvMFColor, float>({1, 0, 0, 0, 0.5f, 1}); }, sameList<GvMFColor>},
        {"MFColorRGBA", [] { return list<GvMFColorRGBA, float>({1, 0, 0, 1, 0, 0.5f, 1, 0}); },
         sameList<GvMFColorRGBA>},
        {"SFImage", image, sameImage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<GvField> original = row.make();
        const std::string text = writtenClassic(*original);
        SCOPED_TRACE(text);

        std::unique_ptr<GvField> back(static_cast<GvField*>(original->getType().createInstance()));
        ASSERT_NE(back, nullptr);
        const GString wide = stringFromUtf8(text);
        GvTextParser parser;
        parser.setInputString(wide.text());
        EXPECT_TRUE(back->readValue(parser));
        EXPECT_TRUE(row.same(*original, *back));
    }
}

}  // namespace
