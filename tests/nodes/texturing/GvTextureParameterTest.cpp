// The parameter words of every texture node: creation flags and sampler parameters by exact, case-sensitive
// words; the SFImage buffer formats that "format" picks by component count; the "lastModified" date.

#include <gtest/gtest.h>

#include <initializer_list>

#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GTextureParams.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Texture parameter words go in as text, and the flags, sampler values, buffer formats and date
// they produce are compared with fixed numbers. parse() carries its words through a fresh
// GvPixelTexture and returns what parseParameters() filled in, so no word from one call reaches
// the next. The other tests call findParameter(), imageBufferFormat() and getLastModified()
// directly. The last one covers a read-back that fails on a recording render state but still hands
// out a target node.
struct Parsed {
    uint32_t flags = 0;
    GTextureParams params;
};

Parsed parse(std::initializer_list<const wchar_t*> words)
{
    // The handle owns the node for the length of the call. The result holds only values, so it can
    // be returned after the node is gone.
    GvNodeHandle hold(new GvPixelTexture);
    auto& texture = static_cast<GvTexture&>(*hold);
    for (const wchar_t* word : words)
        texture.parameter.appendWithoutTouch(GString(word));
    Parsed parsed;
    texture.parseParameters(parsed.flags, parsed.params);
    return parsed;
}

TEST(TextureParameters, WordsSetFlagsAndSamplerParametersExactly)
{
    // Nothing is parsed here: these are the values a word must leave alone, so the test does not
    // repeat the defaults as numbers.
    const Parsed defaults;
    const Parsed filtered = parse({L"minFilter=LINEAR", L"wrapS=CLAMP"});
    EXPECT_EQ(filtered.params.minFilter, 2);
    EXPECT_EQ(filtered.params.addressU, 3);
    // Two sampler words raise one common flag. In the table below wrapT=MIRROR alone gives the
    // same 0x1000000.
    EXPECT_EQ(filtered.flags, 0x1000000u);
    EXPECT_EQ(filtered.params.addressV, defaults.params.addressV);

    // The key is spelled right and only the value differs in case, which is enough to leave both
    // the filter and the flags untouched.
    const Parsed lowerCase = parse({L"minFilter=linear"});
    EXPECT_EQ(lowerCase.params.minFilter, defaults.params.minFilter);
    EXPECT_EQ(lowerCase.flags, 0u);

    struct Case {
        const wchar_t* word;
        uint32_t flags;
    };
    // Near misses stand beside the words they resemble: "flipped" begins with "flip" but sets
    // nothing, "flip" and "flip=1" both give 0x10, and "Keep" gives 0 where "keep" gives
    // 0x2000000.
    const Case cases[] = {
        {L"flipped", 0},          {L"flip=1", 0x10},       {L"flip", 0x10},          {L"noalphablend", 0x8000},
        {L"nomipmap", 0x100},     {L"keep", 0x2000000},    {L"Keep", 0},             {L"subtexture", 0x400},
        {L"compress", 0x400000},  {L"wrapT=MIRROR", 0x1000000}, {L"wrapT=mirror", 0}, {L"unknown", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse({c.word}).flags, c.flags) << static_cast<const void*>(c.word);

    // POINT gives 1 and LINEAR gives 2, and the number after maxAnisotropy is read as a float.
    const Parsed anisotropic = parse({L"maxAnisotropy=4", L"magFilter=POINT", L"mipFilter=LINEAR"});
    EXPECT_FLOAT_EQ(anisotropic.params.maxAnisotropy, 4.0f);
    EXPECT_EQ(anisotropic.params.magFilter, 1);
    EXPECT_EQ(anisotropic.params.mipFilter, 2);
    EXPECT_EQ(anisotropic.flags, 0x1000000u);
}

TEST(TextureParameters, FindParameterMatchesWholeWordsOnly)
{
    // "formats=1" is added first on purpose. A search by prefix would stop there and return "1"
    // for "format"; "form", a prefix of both words, must find nothing.
    GvNodeHandle hold(new GvPixelTexture);
    auto& texture = static_cast<GvTexture&>(*hold);
    texture.parameter.appendWithoutTouch(GString(L"formats=1"));
    texture.parameter.appendWithoutTouch(GString(L"format=DSDT"));
    GString value;
    ASSERT_TRUE(texture.findParameter(L"format", value));
    EXPECT_TRUE(value.equalsText(L"DSDT"));
    EXPECT_FALSE(texture.findParameter(L"form", value));
}

TEST(TextureParameters, ImageFormatsFollowTheComponentCount)
{
    // The device's bump format: OpenGL's own layout, or V8U8 kept.
    constexpr int32_t kGlBump = 200;
    constexpr int32_t kV8U8 = 60;
    struct Case {
        int32_t components;
        int32_t code;
        const wchar_t* name;
        int32_t bumpFormat;
        int32_t format;
    };
    // Code 60 with DSDT returns whatever bump format the caller passes, 200 or 60. With no name
    // the component count decides: 1 gives 2, 2 gives 13, 3 gives 8, 4 gives 10. RGB asked for
    // with two components falls back to 13, and five components give -1.
    const Case cases[] = {
        {2, 60, L"DSDT", kGlBump, 200}, {2, 60, L"DSDT", kV8U8, 60}, {2, 0, L"", kGlBump, 13},
        {2, 8, L"RGB", kGlBump, 13},    {3, 14, L"BGR", kGlBump, 14},    {3, 0, L"", kGlBump, 8},
        {4, 0, L"", kGlBump, 10},       {4, 15, L"BGRA", kGlBump, 15},   {4, 21, L"A8R8G8B8", kGlBump, 21},
        {1, 28, L"A", kGlBump, 28},     {1, 0, L"", kGlBump, 2},         {5, 0, L"", kGlBump, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GvTexture::imageBufferFormat(c.components, c.code, GString(c.name), c.bumpFormat), c.format)
            << c.components << " components, code " << c.code;
}

TEST(TextureParameters, LastModifiedReadsAnHttpDate)
{
    GvNodeHandle hold(new GvPixelTexture);
    auto& texture = static_cast<GvTexture&>(*hold);
    int64_t time = 0;
    EXPECT_FALSE(texture.getLastModified(time));
    texture.parameter.appendWithoutTouch(GString(L"lastModified=Sun, 06 Nov 1994 08:49:37 GMT"));
    ASSERT_TRUE(texture.getLastModified(time));
    // The date is 784111777 seconds after the start of 1970, and the factor makes the result
    // microseconds.
    EXPECT_EQ(time, int64_t{784111777} * 1000000);
    // setValue() takes the place of the valid date added above, so the false result comes from the
    // unreadable text alone.
    texture.parameter.setValue(GString(L"lastModified=yesterday"));
    EXPECT_FALSE(texture.getLastModified(time));
}

}  // namespace

namespace {

TEST(TextureReadBack, OpenGLRefusesTheCopyIntoAPixelTexture)
{
    RecordingRenderState state;
    GvNodeHandle source(new GvPixelTexture);
    auto& texture = static_cast<GvTexture&>(*source);
    GvNodeHandle target(new GvPixelTexture);
    EXPECT_EQ(texture.copyToPixelTexture(&state, 0, 4, 4, static_cast<GvPixelTexture*>(target.get())), E_FAIL);
    GvNodeHandle made;
    // The call reports failure, yet the handle is filled with a new pixel texture, so a caller has
    // to go by the return value and not by the handle.
    EXPECT_FALSE(texture.toPixelTexture(L"width=4,height=4,format=RGB", made));
    EXPECT_NE(rtCast<GvPixelTexture>(made.get()), nullptr);
}

}  // namespace
