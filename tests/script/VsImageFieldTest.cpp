/*
 * Checks what a script can do with an image field: read and write packed pixels by index, change
 * the size, use the array member, construct images, and call getPixel, multiply and the equality
 * operator. Images are mostly local objects that imageValue lends to the script, so the test can
 * look at the same object afterwards with pixelsOf and through its default and changed flags.
 * These flags are part of the contract: a pixel write leaves both alone, while an accepted size or
 * array write or a multiply marks the image as changed. Refusals are recognised by an undefined
 * result and, for member writes, by the message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "script/VsField.h"
#include "script/VsFieldWrappers.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

namespace Id = GvFieldTypeId;

// A value holding a new wrapper of an MFInt32 with the values.
VsValue mfInt32(std::vector<int32_t> values)
{
    VsValue value(VsField::create(Id::MFInt32));
    // The wrapper has a field of its own, so an empty context without a running node is enough to
    // find it.
    VsContext context;
    static_cast<GvMFInt32*>(value.wrapper()->field(context))->setValue(static_cast<int32_t>(values.size()),
                                                                         values.data());
    // The vector goes out of scope here, so the field must hold its own copy of the values by now.
    return value;
}

// The float counterpart of mfInt32. The constructor takes such a list as colour components, while
// the array member refuses it.
VsValue mfFloat(std::vector<float> values)
{
    VsValue value(VsField::create(Id::MFFloat));
    VsContext context;
    static_cast<GvMFFloat*>(value.wrapper()->field(context))->setValues(static_cast<int32_t>(values.size()),
                                                                          values.data());
    return value;
}

// A borrowing wrapper of the image, as a script sees another node's field.
VsValue imageValue(GvSFImage& image) { return VsValue(VsField::create(Id::SFImage, false, &image, true)); }

// The 2 x 1 RGB image of red and green.
void setRedGreen(GvSFImage& image)
{
    // With three components a pixel packs as 0xRRGGBB, red in the highest byte.
    const uint32_t pixels[] = {0xFF0000, 0x00FF00};
    image.setImage(2, 1, 3, pixels);
}

// The image's pixels, one packed integer each. If the image cannot supply them the result is
// empty, which no expected list here matches.
std::vector<uint32_t> pixelsOf(const GvSFImage& image)
{
    std::vector<uint32_t> out(static_cast<size_t>(image.getWidth() * image.getHeight()));
    if (!image.getPixelsPacked(static_cast<int32_t>(out.size()), out.data())) return {};
    return out;
}

TEST(VsImageField, PixelsReadAndWriteAsPackedIntegersWithoutTouching)
{
    ScriptFixture s(L"function read(img, i) { return img[i]; }"
                    L"function len(img) { return img.length; }"
                    L"function write(img, i, v) { return img[i] = v; }");
    ASSERT_TRUE(s.compiled);
    GvSFImage image;
    setRedGreen(image);
    // Both flags get a known state after the setup, default on and changed off, so that a write
    // which touched either would show.
    image.setDefault(true);
    image.clearChanged();
    const VsValue img = imageValue(image);
    // Pixel 1 is green, 0x00FF00, which is 65280 in decimal.
    EXPECT_EQ(textOf(s.call(L"read", {img, VsValue(1.0)})), L"65280");
    // The length counts components, 2 * 1 * 3, whereas an index counts pixels. Index 2 is
    // therefore already outside.
    EXPECT_EQ(textOf(s.call(L"len", {img})), L"6");
    EXPECT_EQ(s.call(L"read", {img, VsValue(2.0)}).tag(), VsTag::Undefined);

    // The product with 1.0 makes the value a double, the script's number type. 0x123456 is 1193046
    // in decimal.
    EXPECT_EQ(textOf(s.call(L"write", {img, VsValue(1.0), VsValue(0x123456 * 1.0)})), L"1193046");
    EXPECT_EQ(pixelsOf(image), (std::vector<uint32_t>{0xFF0000, 0x123456}));
    EXPECT_TRUE(image.isDefault()) << "a pixel write leaves the default flag";
    EXPECT_FALSE(image.isChanged()) << "a pixel write sends nothing";
    // Outside the image, or not a number: undefined and nothing written, silently.
    EXPECT_EQ(s.call(L"write", {img, VsValue(2.0), VsValue(1.0)}).tag(), VsTag::Undefined);
    // A text is not converted here even though it reads as a number, and pixel 0 keeps its red.
    EXPECT_EQ(s.call(L"write", {img, VsValue(0.0), testsupport::text(L"1")}).tag(), VsTag::Undefined);
    EXPECT_EQ(pixelsOf(image), (std::vector<uint32_t>{0xFF0000, 0x123456}));
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
}

// The result of a member write through the wrapper itself (a script's assignment expression gives the
// assigned value whatever the write did), in the fixture's Script so that refusals reach its reporter.
VsValue setMember(ScriptFixture& s, const VsValue& wrapper, const wchar_t* name, const VsValue& value)
{
    VsContext context(&s.host);
    VsValue out;
    wrapper.wrapper()->setMember(out, GAtom(name), value, context);
    return out;
}

TEST(VsImageField, SizeWritesDropPixelsOfALargerImageAndRefuseSizesPastTheCap)
{
    // widen enlarges the image and then writes and reads a pixel in one call, so the script itself
    // meets the image without pixels.
    ScriptFixture s(L"function read(img, i) { return img[i]; }"
                    L"function write(img, i, v) { return img[i] = v; }"
                    L"function widen(img) { img.x = 4; img[0] = 1; return img[0]; }"
                    L"function size(img) { return img.x * 100 + img.y * 10 + img.comp; }");
    ASSERT_TRUE(s.compiled);
    GvSFImage image;
    setRedGreen(image);
    image.clearChanged();
    const VsValue img = imageValue(image);

    // Smaller: the pixels stay and the first one reads as before.
    EXPECT_EQ(textOf(setMember(s, img, L"x", VsValue(1.9))), L"1");
    EXPECT_EQ(image.getWidth(), 1);
    // 16711680 is 0xFF0000, the red first pixel.
    EXPECT_EQ(textOf(s.call(L"read", {img, VsValue(0.0)})), L"16711680");
    EXPECT_FALSE(image.isDefault());
    EXPECT_TRUE(image.isChanged());

    // Larger: no pixels until they are set again; reads and writes find none.
    EXPECT_EQ(s.call(L"widen", {img}).tag(), VsTag::Undefined);
    // The size itself was accepted; only the pixels were dropped.
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_EQ(image.getPixels(), nullptr);
    EXPECT_EQ(s.call(L"write", {img, VsValue(3.0), VsValue(1.0)}).tag(), VsTag::Undefined);
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
    // The component count can change while there are no pixels. Going back to 3 sets up the 4 x 1
    // x 3 image that the refusals below must leave as it is.
    EXPECT_EQ(textOf(setMember(s, img, L"comp", VsValue(4.0))), L"4");
    EXPECT_EQ(textOf(setMember(s, img, L"comp", VsValue(3.0))), L"3");

    // Refused writes: not above 0, not a number, five components, past the pixel cap, past 32 bits.
    struct Case {
        const wchar_t* name;
        VsValue value;
    } refused[] = {
        {L"x", VsValue(0.0)},    {L"y", VsValue(-2.0)}, {L"x", testsupport::text(L"3")},
        {L"comp", VsValue(5.0)}, {L"y", VsValue(1e8)},  {L"x", VsValue(4294967296.0)},
    };
    // At width 4, a height of 1e8 would mean 4e8 pixels. 4294967296 is 2^32, whose low 32 bits are
    // all 0, so it must be checked before it is narrowed. Clearing the reporter ties each message
    // to its own case.
    for (const Case& c : refused) {
        s.reporter.clear();
        EXPECT_EQ(setMember(s, img, c.name, c.value).tag(), VsTag::Undefined) << textOf(c.value);
        EXPECT_TRUE(s.reporter.saw(Level::Error,
                                   std::wstring(L"script error: Unimplemented property assign ") + c.name + L" in "))
            << s.reporter.all();
        EXPECT_EQ(image.getWidth(), 4);
        EXPECT_EQ(image.getHeight(), 1);
        EXPECT_EQ(image.getComponents(), 3);
    }
    // 4 * 100 + 1 * 10 + 3: the script reads the same size as the native getters.
    EXPECT_EQ(textOf(s.call(L"size", {img})), L"413");
}

TEST(VsImageField, ArrayReadsAndSetsAllPixels)
{
    ScriptFixture s(L"function get(img) { return img.array; }");
    ASSERT_TRUE(s.compiled);
    GvSFImage image;
    setRedGreen(image);
    const VsValue img = imageValue(image);
    const VsValue array = s.call(L"get", {img});
    // The wrapper pointer is null when the result holds no wrapper, so this check must stop the
    // test before the next line uses it.
    ASSERT_NE(array.wrapper(), nullptr);
    EXPECT_EQ(array.wrapper()->getTypeId(), Id::MFInt32);
    EXPECT_EQ(textOf(array), L"[16711680, 65280]");

    image.clearChanged();
    // Two pixels take the first two values, and the surplus 7 is ignored.
    const VsValue result = setMember(s, img, L"array", mfInt32({0x0000FF, 0x010203, 7}));
    EXPECT_EQ(result.wrapper(), img.wrapper()) << "the result is the image";
    EXPECT_EQ(pixelsOf(image), (std::vector<uint32_t>{0x0000FF, 0x010203}));
    EXPECT_TRUE(image.isChanged());

    // Fewer values than pixels, or another type: refused, the pixels stay.
    for (const VsValue& bad : {mfInt32({1}), mfFloat({1, 2}), VsValue(1.0)}) {
        // The three refusals share one message text, so without clearing, the first would satisfy
        // the check for the others.
        s.reporter.clear();
        EXPECT_EQ(setMember(s, img, L"array", bad).tag(), VsTag::Undefined);
        EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error: Unimplemented property assign array in "));
    }
    EXPECT_EQ(pixelsOf(image), (std::vector<uint32_t>{0x0000FF, 0x010203}));

    // An image without pixels gives its count of zeros.
    image.setSize(3, 1, 3);
    // One zero for each of the 3 x 1 pixels, not one for each of the nine components.
    EXPECT_EQ(textOf(s.call(L"get", {img})), L"[0, 0, 0]");
}

TEST(VsImageField, ConstructorForms)
{
    ScriptFixture s(L"function make0() { return new SFImage(); }"
                    L"function make1() { return new SFImage(2); }"
                    L"function make2() { return new SFImage(2, 1); }"
                    L"function make3() { return new SFImage(2, 1, 3); }"
                    L"function makeInts(m) { return new SFImage(2, 1, 3, m); }"
                    L"function makeFloats(m) { return new SFImage(1, 1, 4, m); }"
                    L"function makeHuge() { return new SFImage(20000, 20000, 1); }"
                    L"function makeBadHeight() { return new SFImage(3, 'a', 4); }");
    ASSERT_TRUE(s.compiled);
    // An undefined argument marks the cases that call their function without any. The text gives
    // width, height and components, then the pixels row by row in hexadecimal. For makeFloats, 1,
    // 0, 0, 0.5 become ff, 00, 00 and 7f, since 0.5 * 255 is 127.5 and is cut to 127.
    struct Case {
        const wchar_t* function;
        VsValue argument;
        const wchar_t* text;
    } cases[] = {
        {L"make0", VsValue(), L"0 0 0"},
        {L"make1", VsValue(), L"0 0 0"},
        {L"make2", VsValue(), L"2 1 1,  0 0"},
        // New pixels start zero.
        {L"make3", VsValue(), L"2 1 3,  0 0"},
        {L"makeInts", mfInt32({0xFF0000, 0x00FF00}), L"2 1 3,  0xff0000 0xff00"},
        // Too few values: a zero image of the size read.
        {L"makeInts", mfInt32({0xFF0000}), L"2 1 3,  0 0"},
        {L"makeFloats", mfFloat({1.0f, 0.0f, 0.0f, 0.5f}), L"1 1 4,  0xff00007f"},
        // Past the pixel cap the image stays as it was.
        {L"makeHuge", VsValue(), L"0 0 0"},
        // A height that does not convert keeps 2, and the components 1.
        {L"makeBadHeight", VsValue(), L"3 2 1,  0 0 0,  0 0 0"},
    };
    for (const Case& c : cases) {
        const VsValue image = c.argument.tag() == VsTag::Undefined ? s.call(c.function)
                                                                   : s.call(c.function, {c.argument});
        ASSERT_NE(image.wrapper(), nullptr) << c.function;
        // The new image belongs to its wrapper, so no running node is needed to reach it.
        VsContext context;
        GString text;
        image.wrapper()->field(context)->toText(text);
        EXPECT_STREQ(text.text(), c.text) << c.function;
    }
    // The 'a' is the second argument, and the message counts from 0. The reporter is not cleared
    // in the loop, so the message can be looked up afterwards.
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error: bad argument value 1, integer Number expected in "));
}

TEST(VsImageField, GetPixelGivesColoursOrUndefined)
{
    ScriptFixture s(L"function pixel(img, i) { var c = img.getPixel(i); return c; }"
                    L"function none(img) { return img.getPixel(); }");
    ASSERT_TRUE(s.compiled);
    GvSFImage rgba;
    // With four components alpha is the lowest byte: 0x80 is 128, and 128 / 255 is about 0.502.
    const uint32_t packed[] = {0xFF000080};
    rgba.setImage(1, 1, 4, packed);
    const VsValue colour = s.call(L"pixel", {imageValue(rgba), VsValue(0.0)});
    ASSERT_NE(colour.wrapper(), nullptr);
    EXPECT_EQ(colour.wrapper()->getTypeId(), Id::SFColorRGBA);
    VsContext context;
    const Point4<float> c = static_cast<GvSFColorRGBA*>(colour.wrapper()->field(context))->getValue();
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_NEAR(c.w, 0.502f, 1e-3f);

    GvSFImage rgb;
    setRedGreen(rgb);
    const VsValue green = s.call(L"pixel", {imageValue(rgb), VsValue(1.0)});
    ASSERT_NE(green.wrapper(), nullptr);
    // Three components give an SFColor and four an SFColorRGBA, so a script gets an alpha only
    // where the image has one.
    EXPECT_EQ(green.wrapper()->getTypeId(), Id::SFColor);
    EXPECT_EQ(textOf(green), L"0 1 0");

    // Outside the image, an index that does not convert, no pixels, no argument: undefined.
    GvSFImage empty;
    // Setting a size on an empty image creates no pixels, so even index 0, which lies inside 2 x
    // 2, has nothing to give.
    empty.setSize(2, 2, 3);
    for (const VsValue& result : {s.call(L"pixel", {imageValue(rgb), VsValue(2.0)}),
                                  s.call(L"pixel", {imageValue(rgb), VsValue(-1.0)}),
                                  s.call(L"pixel", {imageValue(rgb), testsupport::text(L"a")}),
                                  s.call(L"pixel", {imageValue(empty), VsValue(0.0)}),
                                  s.call(L"none", {imageValue(rgb)})})
        EXPECT_EQ(result.tag(), VsTag::Undefined);

    // Grey images have no colour: the methods every wrapper has answer.
    GvSFImage grey;
    grey.setImage(1, 1, 1, nullptr);
    // Drops the messages of the calls above, so that the one found below comes from the grey
    // image.
    s.reporter.clear();
    // For this image the call is passed on to the methods common to all wrappers; they do not know
    // getPixel and report it.
    EXPECT_EQ(s.call(L"pixel", {imageValue(grey), VsValue(0.0)}).tag(), VsTag::Undefined);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error:member function not supported getPixel in "));
}

TEST(VsImageField, MultiplyInPlace)
{
    ScriptFixture s(L"function mul(a, b) { return a.multiply(b); }"
                    L"function scaled(a, b, v) { return a.multiply(b, v); }");
    ASSERT_TRUE(s.compiled);
    GvSFImage a;
    // Each byte is 0x80, alpha included, so the products show which components the scale reaches.
    const uint32_t half[] = {0x80808080};
    a.setImage(1, 1, 4, half);
    GvSFImage white;
    const uint32_t ones[] = {0xFFFFFFFF};
    white.setImage(1, 1, 4, ones);

    // With a scale the fourth factor is 1: alpha keeps its value.
    VsValue scale(VsField::create(Id::SFVec3f));
    VsContext context;
    static_cast<GvSFVec3f*>(scale.wrapper()->field(context))->setValue(Point3<float>{0.5f, 0.5f, 0.5f});
    // Known flag values beforehand, so that the checks below show multiply setting both.
    a.setDefault(true);
    a.clearChanged();
    // Colour bytes: 128 * 255 / 255 * 0.5 is 64, or 0x40. Alpha: 128 * 255 / 255 * 1 stays 0x80.
    EXPECT_EQ(textOf(s.call(L"scaled", {imageValue(a), imageValue(white), scale})), L"1");
    EXPECT_EQ(pixelsOf(a), (std::vector<uint32_t>{0x40404080}));
    EXPECT_FALSE(a.isDefault());
    EXPECT_TRUE(a.isChanged());

    // By itself: each byte times itself / 255.
    EXPECT_EQ(textOf(s.call(L"mul", {imageValue(a), imageValue(a)})), L"1");
    EXPECT_EQ(pixelsOf(a), (std::vector<uint32_t>{0x10101040}));

    // Another size: 1 and no change, no event.
    GvSFImage other;
    setRedGreen(other);
    a.clearChanged();
    // The 1 only says that both arguments were images; it does not mean that pixels changed.
    EXPECT_EQ(textOf(s.call(L"mul", {imageValue(a), imageValue(other)})), L"1");
    EXPECT_EQ(pixelsOf(a), (std::vector<uint32_t>{0x10101040}));
    EXPECT_FALSE(a.isChanged());

    // Not an image: the conversion's message, then the member-function message.
    s.reporter.clear();
    // A plain number fails the conversion first, and the call then falls through to the common
    // methods, which report multiply as unsupported.
    EXPECT_EQ(s.call(L"mul", {imageValue(a), VsValue(1.0)}).tag(), VsTag::Undefined);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error: bad argument value 0, VsSFImage expected in "));
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error:member function not supported multiply in "));
}

TEST(VsImageField, MethodsWithoutArgumentsReportOnlyWhileErrorsEcho)
{
    // Both methods are called without arguments in one run, so a single call produces both
    // messages.
    ScriptFixture s(L"function f(img) { img.multiply(); return img.getPixel(); }");
    ASSERT_TRUE(s.compiled);
    GvSFImage image;
    setRedGreen(image);
    EXPECT_EQ(s.call(L"f", {imageValue(image)}).tag(), VsTag::Undefined);
    // With the reporter's normal setting the missing arguments show only in the undefined result.
    EXPECT_TRUE(s.errors().empty()) << s.reporter.all();
    // The same call again with only this setting changed, so both messages depend on it.
    s.reporter.setEchoErrorsAsStatus(true);
    s.call(L"f", {imageValue(image)});
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"VsSFImage:Bad Argument for function multiply . (Num Args = 0) in "));
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"VsSFImage:Bad Argument for function getPixel . (Num Args = 0) in "));
}

TEST(VsImageField, EqualityComparesSizesAndPixels)
{
    ScriptFixture s(L"function eq(a, b) { return a == b; }");
    ASSERT_TRUE(s.compiled);
    GvSFImage a;
    GvSFImage b;
    setRedGreen(a);
    setRedGreen(b);
    // Two separate images with the same contents are equal, so the comparison goes by content and
    // not by object.
    EXPECT_EQ(textOf(s.call(L"eq", {imageValue(a), imageValue(b)})), L"1");
    // Same width, height and component count as before, so only the pixel values can make the
    // images differ.
    const uint32_t blue[] = {0xFF, 0xFF};
    b.setImage(2, 1, 3, blue);
    EXPECT_EQ(textOf(s.call(L"eq", {imageValue(a), imageValue(b)})), L"0");
}

}  // namespace
