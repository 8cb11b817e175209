// The GIF still reader and the animation loader over files written by the tests.

#include <gtest/gtest.h>

#include <limits>

#include <filesystem>
#include <string>

#include "GifFixtures.h"
#include "ImageFixtures.h"
#include "media/image/GGifAnimation.h"
#include "media/image/GGifDecoder.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "support/Corpus.h"
#include "support/TempFolder.h"

using giftest::Bytes;
using giftest::Image;
using giftest::Writer;

namespace {

class GifReading : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"telvora-gif"};

    std::wstring save(const Bytes& bytes, const std::string& name = "image.gif")
    {
        imagetest::writeBytes(folder.file(name), bytes);
        return folder.wide(name);
    }

    // Through the dispatcher, so rows arrive bottom-up.
    int32_t decode(const Bytes& bytes, GImageBuffer& image)
    {
        return decodeImageFile(kImageTypeGif, save(bytes).c_str(), image, 0);
    }
};

// Picture row y (top = 0) of a bottom-up image.
Bytes pictureRow(const GImageBuffer& image, int y)
{
    const uint8_t* start = image.pixels + static_cast<size_t>(image.height - 1 - y) * image.pitch;
    return Bytes(start, start + image.width);
}

Bytes picture(const GImageBuffer& image)
{
    Bytes all;
    for (int y = 0; y < image.height; ++y) {
        const Bytes row = pictureRow(image, y);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

}  // namespace

TEST_F(GifReading, SignatureAndDamagedHeaders)
{
    Bytes bad = Writer(2, 2, giftest::fourColours()).image(giftest::pattern(2, 2)).finish();
    bad[4] = '8';  // "GIF88a"
    GImageBuffer image;
    EXPECT_EQ(decode(bad, image), -5);

    Image large = giftest::pattern(2, 2);
    large.minimumCodeSize = 12;
    EXPECT_EQ(decode(Writer(2, 2, giftest::fourColours()).image(large).finish(), image), -7);
    Image empty = giftest::pattern(2, 2);
    empty.width = 0;
    EXPECT_EQ(decode(Writer(2, 2, giftest::fourColours()).image(empty).finish(), image), -7);
    EXPECT_EQ(decode(Writer(2, 2, giftest::fourColours()).finish(), image), -7);  // no image at all

    GGifAnimation animation;
    const Bytes noWidth = Writer(0, 4, giftest::fourColours()).image(giftest::pattern(2, 2)).finish();
    EXPECT_EQ(animation.load(save(noWidth).c_str()), -5);
    EXPECT_EQ(animation.load(save(Writer(4, 4, giftest::fourColours()).image(large).finish()).c_str()), -7);
    EXPECT_TRUE(animation.frames.empty());
}

TEST_F(GifReading, InterlacedRowsMatchTheirTwinAndCodeStreamsDecode)
{
    const Image plain = giftest::pattern(5, 11);
    Image interlaced = plain;
    interlaced.interlaced = true;
    Image noLeadingClear = plain;
    noLeadingClear.leadingClear = false;
    Image clears = plain;
    clears.clearEvery = 3;
    GImageBuffer reference;
    ASSERT_EQ(decode(Writer(5, 11, giftest::fourColours()).image(plain).finish(), reference), 0);
    EXPECT_EQ(reference.format, kPixelPalette8);
    EXPECT_EQ(picture(reference), plain.pixels);
    for (const Image& twin : {interlaced, noLeadingClear, clears}) {
        GImageBuffer image;
        ASSERT_EQ(decode(Writer(5, 11, giftest::fourColours()).image(twin).finish(), image), 0);
        EXPECT_EQ(picture(image), plain.pixels);
    }

    // Clear, 1, then code 6 before it is in the table (it stands for 1, 1), then the end code.
    GImageBuffer repeated;
    ASSERT_EQ(decode(Writer(3, 1, giftest::fourColours()).rawImage(3, 1, 2, {0x8C, 0x0B}).finish(), repeated), 0);
    EXPECT_EQ(picture(repeated), (Bytes{1, 1, 1}));
    // A code that is not yet defined and not the next one, or data that ends early, breaks the image.
    EXPECT_EQ(decode(Writer(3, 1, giftest::fourColours()).rawImage(3, 2, 2, {0x8C, 0x0B}).finish(), repeated), -7);

    // 5000 literal codes fill the table at 4096 and go on at 12 bits without a clear code.
    Image full = giftest::pattern(100, 50);
    full.minimumCodeSize = 8;
    GImageBuffer image;
    ASSERT_EQ(decode(Writer(100, 50, giftest::fourColours()).image(full).finish(), image), 0);
    EXPECT_EQ(picture(image), full.pixels);
}

TEST_F(GifReading, StillKeepsTheFirstImageAtItsOwnSizeWithItsColourKey)
{
    Image second = giftest::pattern(6, 6);
    second.localTable = {{9, 9, 9}, {8, 8, 8}};
    const Bytes file = Writer(8, 8, giftest::fourColours(), 3)
                           .comment()
                           .control(0, 0, 2)
                           .image(giftest::pattern(3, 2, 1, 1))
                           .image(second)
                           .finish();
    GImageBuffer image;
    ASSERT_EQ(decode(file, image), 0);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(picture(image), giftest::pattern(3, 2).pixels);
    ASSERT_EQ(image.paletteCount, 4);
    EXPECT_EQ(image.palette[4], 255);  // entry 1 red
    EXPECT_EQ(image.backgroundIndex, 3);
    EXPECT_TRUE(image.hasColorKey);
    EXPECT_EQ(image.colorKeyIndex, 2);
    EXPECT_EQ(image.colorKey[0], 0);
    EXPECT_EQ(image.colorKey[1], 255);
    EXPECT_EQ(image.colorKey[2], 0);
}

TEST_F(GifReading, AnimationDelaysDisposalAndCompositing)
{
    Image whole;
    whole.width = whole.height = 4;
    whole.pixels.assign(16, 1);
    Image corner;
    corner.width = corner.height = 2;
    corner.pixels.assign(4, 2);
    Image dot;
    dot.left = dot.top = 3;
    dot.width = dot.height = 1;
    dot.pixels = {3};
    const Bytes file = Writer(4, 4, giftest::fourColours(), 0)
                           .control(1, 0)  // keep; delay 0 plays 0.1 s
                           .image(whole)
                           .control(2, 50)  // restore to background
                           .image(corner)
                           .control(1, 20)
                           .image(dot)
                           .finish();
    GGifAnimation animation;
    ASSERT_EQ(animation.load(save(file).c_str()), 2);
    ASSERT_EQ(animation.frames.size(), 3u);
    EXPECT_EQ(animation.startTimes, (std::vector<int32_t>{0, 100, 600}));
    EXPECT_NEAR(animation.duration, 0.8f, 1e-5f);
    EXPECT_EQ(animation.width, 4);
    EXPECT_EQ(picture(*animation.frames[1]), (Bytes{2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(picture(*animation.frames[2]), (Bytes{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}));
    EXPECT_EQ(animation.frames[2]->paletteCount, 4);

    // No graphic control at all: 0.1 s a frame.
    GGifAnimation plain;
    ASSERT_EQ(plain.load(save(Writer(4, 4, giftest::fourColours()).image(whole).image(corner).finish()).c_str()), 2);
    EXPECT_EQ(plain.startTimes, (std::vector<int32_t>{0, 100}));
    EXPECT_NEAR(plain.duration, 0.2f, 1e-5f);
    plain.clear();
    EXPECT_TRUE(plain.frames.empty());
    EXPECT_EQ(plain.duration, 0.0f);

    // A frame cut short keeps the frames before it.
    Bytes cut = Writer(4, 4, giftest::fourColours()).image(whole).image(corner).finish();
    cut.resize(cut.size() - 6);
    GGifAnimation partial;
    EXPECT_LT(partial.load(save(cut).c_str()), 0);
    EXPECT_EQ(partial.frames.size(), 1u);

    // The first frame is fitted to a power of two; later frames take its size.
    GGifAnimation fitted;
    fitted.powerOfTwo = 1;
    const Bytes small =
        Writer(3, 3, giftest::fourColours()).image(giftest::pattern(3, 3)).image(giftest::pattern(1, 1)).finish();
    ASSERT_EQ(fitted.load(save(small).c_str()), 2);
    EXPECT_EQ(fitted.width, 4);
    EXPECT_EQ(fitted.height, 4);
    for (const auto& frame : fitted.frames) {
        EXPECT_EQ(frame->width, 4);
        EXPECT_EQ(frame->height, 4);
    }

    GGifAnimation cancelled;
    cancelled.cancelLoad = 1;
    EXPECT_EQ(cancelled.load(save(file).c_str()), 3);
}

TEST_F(GifReading, AnimationLoadStopsAtTheOwnersChargeAndRefusesAScreenPastItsBound)
{
    // A large logical screen with a thousand one-pixel frames: about 16 GB as composites.
    Image dot;
    dot.width = dot.height = 1;
    dot.pixels = {1};
    Writer writer(4096, 4096, giftest::fourColours());
    for (int i = 0; i < 1000; ++i)
        writer.control(1, 10).image(dot);
    const std::wstring path = save(writer.finish());

    GGifAnimation charged;
    uint64_t budget = uint64_t{64} << 20;
    int32_t asked = 0;
    charged.chargeFrame = [&](uint64_t bytes) {
        ++asked;
        if (bytes > budget)
            return false;
        budget -= bytes;
        return true;
    };
    EXPECT_EQ(charged.load(path.c_str()), 4);
    EXPECT_EQ(charged.frames.size(), 4u);
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(charged.startTimes.size(), 4u);

    GGifAnimation bounded;
    bounded.maxScreenSide = 2048;
    EXPECT_EQ(bounded.load(path.c_str()), -8);
    EXPECT_TRUE(bounded.frames.empty());
    // The refused size is kept for the caller's message.
    EXPECT_EQ(bounded.width, 4096);
    EXPECT_EQ(bounded.height, 4096);
}

TEST(GifAnimationTiming, FrameAtSearchesTheStartTimes)
{
    GGifAnimation animation;
    EXPECT_EQ(animation.frameAt(1.0f), 0);
    animation.startTimes = {0, 100, 200};
    const struct {
        float seconds;
        int32_t frame;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.05f, 0}, {0.1f, 1}, {0.15f, 1}, {0.2f, 2}, {5.0f, 2},
                 // A time that is not finite (an infinite speed sent by a script) shows the first frame.
                 {std::numeric_limits<float>::infinity(), 0}, {-std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(animation.frameAt(c.seconds), c.frame) << c.seconds;
    animation.startTimes = {0, 100, 200, 300, 400, 500};
    EXPECT_EQ(animation.frameAt(0.35f), 3);
    EXPECT_EQ(animation.frameAt(0.4f), 4);
}

TEST_F(GifReading, CorpusGifsDecodeAsStillsAndAnimations)
{
    if (!testsupport::corpusPresent())
        GTEST_SKIP() << "no corpus";
    int decoded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::corpusFolder())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif")
            continue;
        GImageBuffer image;
        EXPECT_EQ(decodeImageFile(kImageTypeGif, entry.path().wstring().c_str(), image, 0), 0) << entry.path();
        GGifAnimation animation;
        EXPECT_EQ(animation.load(entry.path().wstring().c_str()), 2) << entry.path();
        EXPECT_FALSE(animation.frames.empty()) << entry.path();
        ++decoded;
    }
    EXPECT_GT(decoded, 0);
}
