// ImageTexture's load machine on an off-screen OpenGL render state without a background loader: url
// fall-through, the one report of a url list that all failed, set_unload, the load level and data URLs.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "io/GTextEncoding.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvImage.h"
#include "nodes/texturing/GvImageTexture.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "support/TempFolder.h"
#include "traversal/GTexture.h"
#include "vrml/GvTextureServices.h"

namespace {

// The browser's texture counters with a per-frame creation limit and a small data URL limit.
class RecordingTextureServices final : public GvTextureServices {
public:
    CDX9ImageReader* getImageDecoder(bool) override { return nullptr; }
    bool hasBackgroundLoader() const override { return false; }
    bool mayCreateTexture() const override { return createdThisFrame < limit; }
    void countTextureCreated(bool failed) override
    {
        ++createdThisFrame;
        failures += failed ? 1 : 0;
    }
    int64_t dataUrlLimit() const override { return 1000; }
    GRenderState* textureRenderState() const override { return renderState; }
    bool firstMissingImageReport(const wchar_t* name) override { return reported.insert(name).second; }
    std::shared_ptr<GvMemoryBudget> textureMemoryBudget() override { return budget; }

    std::set<std::wstring> reported;
    GRenderState* renderState = nullptr;
    int32_t limit = 100;
    int32_t createdThisFrame = 0;
    int32_t failures = 0;
    std::shared_ptr<GvMemoryBudget> budget;
};

class ImageTexture : public GlTextureFixture {
protected:
    ImageTexture()
    {
        addAllowedLocalRoot(folder.wide("").c_str());
        std::ofstream(folder.file("good.ppm"), std::ios::binary)
            << std::string("P6\n2 2\n255\n") + std::string(12, '\x7f');
    }

    GvImageTexture& texture(std::initializer_list<std::wstring> urls)
    {
        GvImageTexture& node = make<GvImageTexture>();
        for (const std::wstring& url : urls)
            node.url.appendWithoutTouch(GString(url.c_str()));
        return node;
    }

    size_t errorsContaining(const wchar_t* text) const
    {
        size_t count = 0;
        for (const std::wstring& error : reporter.errors())
            count += error.find(text) != std::wstring::npos ? 1 : 0;
        return count;
    }

    testsupport::TempFolder folder{"telvora-imagetexture"};
};

TEST_F(ImageTexture, AMissingFirstUrlFallsThroughToTheSecondSilently)
{
    ASSERT_NE(state, nullptr);
    GvImageTexture& node = texture({folder.wide("missing.ppm"), folder.wide("good.ppm")});
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x21);
    EXPECT_TRUE(node.isLoaded.getValue());
    EXPECT_EQ(node.urlIndex(), 1);
    EXPECT_TRUE(reporter.errors().empty());
    EXPECT_TRUE(state->unitTexturing[0]);
}

TEST_F(ImageTexture, AUrlOutsideTheAllowedFoldersIsReportedAsSuchOnce)
{
    ASSERT_NE(state, nullptr);
    GvImageTexture& node = texture({L"/etc/telvora-none.ppm"});
    for (int32_t frame = 0; frame < 3; ++frame) {
        node.traverse(*traversal);
        EXPECT_EQ(node.apply(*traversal), 0);
    }
    EXPECT_EQ(errorsContaining(L"Error: '/etc/telvora-none.ppm' lies outside the allowed folders"), 1u);
    EXPECT_EQ(reporter.errors().size(), 1u);
    EXPECT_TRUE(node.isFailed());
}

TEST_F(ImageTexture, ASingleMissingUrlIsReportedOnceAndDrawsUntextured)
{
    ASSERT_NE(state, nullptr);
    GvImageTexture& node = texture({folder.wide("missing.ppm")});
    for (int32_t frame = 0; frame < 3; ++frame) {
        node.traverse(*traversal);
        EXPECT_EQ(node.apply(*traversal), 0);
    }
    EXPECT_EQ(errorsContaining(L"Error: File not found '"), 1u);
    EXPECT_EQ(reporter.errors().size(), 1u);
    EXPECT_FALSE(node.isLoaded.getValue());
    EXPECT_TRUE(node.isFailed());
    EXPECT_FALSE(state->unitTexturing[0]);

    // A new url loads again.
    node.url.setValue(GString(folder.wide("good.ppm").c_str()));
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x21);
    EXPECT_TRUE(node.isLoaded.getValue());
}

// A header claiming more than its file holds, or more than the device's largest texture, is refused once
// with the claimed size, the limit and the world.
TEST_F(ImageTexture, AHeaderClaimingMoreThanItsFileIsRefusedOnceWithItsSize)
{
    ASSERT_NE(state, nullptr);
    browser.worldUrl = L"http://example.test/world.wrl";
    // An uncompressed 32-bit TGA: 18 header bytes, then 64 bytes of pixels.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[13] = tga[15] = 0x40;  // 16384 wide and high
    tga[16] = 32;
    tga[17] = 8;
    struct Case {
        const char* name;
        std::string bytes;
        int32_t deviceSide;  // the device's largest texture side; 0: no device limit
        const wchar_t* message;
    };
    const Case cases[] = {
        {"huge.ppm", "P6\n16384 16384\n255\n" + std::string(12, '\x7f'), 0,
         L"huge.ppm\" in http://example.test/world.wrl refused: its header claims 16384 x 16384 pixels, more than its 12 bytes"},
        {"huge.tga", tga + std::string(64, '\x7f'), 0,
         L"huge.tga\" in http://example.test/world.wrl refused: its header claims 16384 x 16384 pixels, more than its 64 bytes"},
        {"large.ppm", "P6\n128 128\n255\n" + std::string(128 * 128 * 3, '\x7f'), 64,
         L"large.ppm\" in http://example.test/world.wrl refused: its 128 x 128 pixels take 48 KB, more than the 16 KB of the largest texture"},
    };
    const int32_t deviceWidth = state->textureOptions.hardwareMaxWidth;
    const int32_t deviceHeight = state->textureOptions.hardwareMaxHeight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        std::ofstream(folder.file(c.name), std::ios::binary) << c.bytes;
        RecordingTextureServices services;
        if (c.deviceSide > 0) {
            services.renderState = state;
            state->textureOptions.hardwareMaxWidth = state->textureOptions.hardwareMaxHeight = c.deviceSide;
        }
        browser.textureServices = &services;
        GvImageTexture& node = texture({folder.wide(c.name)});
        for (int32_t frame = 0; frame < 3; ++frame) {
            node.traverse(*traversal);
            EXPECT_EQ(node.apply(*traversal), 0);
        }
        ASSERT_EQ(reporter.errors().size(), 1u) << reporter.all();
        const std::wstring line = reporter.errors()[0];
        EXPECT_NE(line.find(c.message), std::wstring::npos) << line;
        EXPECT_FALSE(node.isLoaded.getValue());
        browser.textureServices = nullptr;
        state->textureOptions.hardwareMaxWidth = deviceWidth;
        state->textureOptions.hardwareMaxHeight = deviceHeight;
    }
}

// A texture's image counts against its world's budget while the texture holds it: three images of 3 MiB
// under 8 MiB show two and report the third once, and a texture that lets its image go gives its share back.
TEST_F(ImageTexture, ImagesAreChargedToTheWorldsBudget)
{
    ASSERT_NE(state, nullptr);
    constexpr int64_t kImageBytes = 1024 * 1024 * 3;
    const std::string pixels(kImageBytes, '\x40');
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"})
        std::ofstream(folder.file(name), std::ios::binary) << "P6\n1024 1024\n255\n" << pixels;
    RecordingTextureServices services;
    services.budget = std::make_shared<GvMemoryBudget>(int64_t{8} << 20);
    browser.textureServices = &services;
    GvImageTexture& a = texture({folder.wide("a.ppm")});
    GvImageTexture& b = texture({folder.wide("b.ppm")});
    GvImageTexture& c = texture({folder.wide("c.ppm")});
    for (int32_t frame = 0; frame < 2; ++frame) {
        for (GvImageTexture* node : {&a, &b, &c})
            node->apply(*traversal);
    }
    EXPECT_TRUE(a.isLoaded.getValue());
    EXPECT_TRUE(b.isLoaded.getValue());
    EXPECT_FALSE(c.isLoaded.getValue());
    EXPECT_EQ(services.budget->charged(), 2 * kImageBytes);
    EXPECT_EQ(errorsContaining(L"c.ppm\" in "), 1u) << reporter.all();
    EXPECT_EQ(errorsContaining(L"refused: its 3072 KB would pass the world's memory limit of 8 MB"), 1u)
        << reporter.all();

    // A new url lets the old image go; the small one takes its 12 bytes once it is made.
    a.url.setValue(GString(folder.wide("good.ppm").c_str()));
    a.apply(*traversal);
    EXPECT_GE(services.budget->charged(), kImageBytes);
    EXPECT_LE(services.budget->charged(), kImageBytes + 12);
    browser.textureServices = nullptr;
}

// An Image node keeps the picture other nodes read from it: the picture is charged to the world as a
// texture's is, and one past the device's largest texture is refused before its pixels are taken.
TEST_F(ImageTexture, AnImageNodesPictureIsChargedAndCapped)
{
    ASSERT_NE(state, nullptr);
    const std::string pixels(1024 * 1024 * 3, '\x40');
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"})
        std::ofstream(folder.file(name), std::ios::binary) << "P6\n1024 1024\n255\n" << pixels;
    RecordingTextureServices services;
    services.budget = std::make_shared<GvMemoryBudget>(int64_t{8} << 20);
    browser.textureServices = &services;
    std::vector<GvImage*> nodes;
    for (const char* name : {"a.ppm", "b.ppm", "c.ppm"}) {
        GvImage& node = make<GvImage>();
        node.url.appendWithoutTouch(GString(folder.wide(name).c_str()));
        nodes.push_back(&node);
    }
    EXPECT_NE(nodes[0]->getImage(*traversal), nullptr);
    EXPECT_NE(nodes[1]->getImage(*traversal), nullptr);
    EXPECT_EQ(nodes[2]->getImage(*traversal), nullptr);
    EXPECT_EQ(services.budget->charged(), int64_t{2} * 1024 * 1024 * 3);
    EXPECT_EQ(errorsContaining(L"c.ppm\" in "), 1u) << reporter.all();
    EXPECT_EQ(errorsContaining(L"refused: its 3072 KB would pass the world's memory limit of 8 MB"), 1u);

    reporter.clear();
    const int32_t deviceWidth = state->textureOptions.hardwareMaxWidth;
    const int32_t deviceHeight = state->textureOptions.hardwareMaxHeight;
    state->textureOptions.hardwareMaxWidth = state->textureOptions.hardwareMaxHeight = 256;
    services.renderState = state;
    GvImage& large = make<GvImage>();
    large.url.appendWithoutTouch(GString(folder.wide("a.ppm").c_str()));
    EXPECT_EQ(large.getImage(*traversal), nullptr);
    EXPECT_EQ(errorsContaining(L"its 1024 x 1024 pixels take 3072 KB, more than the 256 KB of the largest texture"), 1u)
        << reporter.all();
    state->textureOptions.hardwareMaxWidth = deviceWidth;
    state->textureOptions.hardwareMaxHeight = deviceHeight;
    browser.textureServices = nullptr;
}

TEST_F(ImageTexture, SetUnloadDropsTheTextureAndTheNextFrameLoadsItAgain)
{
    ASSERT_NE(state, nullptr);
    GvImageTexture& node = texture({folder.wide("good.ppm")});
    ASSERT_EQ(node.apply(*traversal) & 0x01, 0x01);
    ASSERT_TRUE(node.isLoaded.getValue());
    const int32_t redraws = browser.redraws;
    node.setUnload.setValue(true);
    EXPECT_FALSE(node.isLoaded.getValue());
    EXPECT_TRUE(node.handle.isEmpty());
    EXPECT_GT(browser.redraws, redraws);
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x21);
    EXPECT_TRUE(node.isLoaded.getValue());
}

TEST_F(ImageTexture, BelowLoadLevelTwoNothingStarts)
{
    ASSERT_NE(state, nullptr);
    traversal->loadLevel[kLoadImageTextures] = 1;
    GvImageTexture& node = texture({folder.wide("good.ppm")});
    EXPECT_EQ(node.load(*traversal), -1);
    node.traverse(*traversal);
    EXPECT_EQ(node.apply(*traversal), 0);
    EXPECT_EQ(node.loadState(), GvImageTexture::kStateNotStarted);
    EXPECT_FALSE(state->unitTexturing[0]);
}

TEST_F(ImageTexture, ADataUrlLoadsAndLeavesNoFileBehind)
{
    ASSERT_NE(state, nullptr);
    std::ifstream png(std::string(TELVORA_TEST_DATA) + "/texturing/quadrants.png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::wstring encoded(static_cast<size_t>(base64EncodedLength(static_cast<int32_t>(bytes.size()))), L'\0');
    int32_t length = 0;
    ASSERT_TRUE(base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), encoded.data(), &length));
    encoded.resize(static_cast<size_t>(length));

    // The temporary folder the data URL passes through is watched by pointing TMPDIR at an empty one.
    testsupport::TempFolder temporary{"telvora-dataurl"};
    const char* previous = getenv("TMPDIR");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("TMPDIR", temporary.path().c_str(), 1);
    GvImageTexture& node = texture({L"data:image/png;base64," + encoded});
    const int32_t flags = node.apply(*traversal);
    GvImageTexture& broken = texture({L"data:image/png;base64,AAAA"});
    broken.apply(*traversal);
    if (previous != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");

    EXPECT_EQ(flags & 0x21, 0x21);
    EXPECT_TRUE(node.isLoaded.getValue());
    ASSERT_NE(node.handle.texture(), nullptr);
    EXPECT_EQ(node.handle.texture()->usedWidth, 8);
    EXPECT_FALSE(broken.isLoaded.getValue());
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(ImageTexture, DataUrlsBeyondTheBrowsersLimitFail)
{
    ASSERT_NE(state, nullptr);
    RecordingTextureServices services;
    browser.textureServices = &services;
    GvImageTexture& node = texture({L"data:image/png;base64," + std::wstring(2000, L'A')});
    EXPECT_EQ(node.apply(*traversal), 0);
    EXPECT_FALSE(node.isLoaded.getValue());
    EXPECT_EQ(errorsContaining(L"data: URL with media type image/png holds more than the browser's limit"), 1u);
    EXPECT_EQ(services.failures, 2);
    browser.textureServices = nullptr;
}

TEST_F(ImageTexture, NodesSharingAMissingImageReportItOnce)
{
    ASSERT_NE(state, nullptr);
    RecordingTextureServices services;
    browser.textureServices = &services;
    GvImageTexture& first = texture({folder.wide("missing.ppm")});
    GvImageTexture& second = texture({folder.wide("missing.ppm")});
    GvImageTexture& other = texture({folder.wide("other.ppm")});
    for (GvImageTexture* node : {&first, &second, &other})
        EXPECT_EQ(node->apply(*traversal), 0);
    EXPECT_EQ(errorsContaining(L"missing.ppm"), 1u);
    EXPECT_EQ(errorsContaining(L"other.ppm"), 1u);
    browser.textureServices = nullptr;
}

// A file that arrives and fails to decode is reported once and not decoded again, frame after frame, until
// the url changes; the failure asks for no new frame.
TEST_F(ImageTexture, AFileThatFailsToDecodeIsDecodedAndReportedOnce)
{
    ASSERT_NE(state, nullptr);
    RecordingTextureServices services;
    browser.textureServices = &services;
    std::filesystem::copy_file(std::string(TELVORA_TEST_DATA) + "/texturing/broken.tif", folder.file("broken.tif"));
    GvImageTexture& node = texture({folder.wide("broken.tif")});
    EXPECT_EQ(node.apply(*traversal), 0);
    const int32_t redraws = browser.redraws;
    for (int32_t frame = 0; frame < 3; ++frame) {
        services.createdThisFrame = 0;
        node.traverse(*traversal);
        EXPECT_EQ(node.apply(*traversal), 0);
    }
    EXPECT_EQ(services.failures, 1);
    EXPECT_EQ(reporter.warnings().size(), 1u) << reporter.all();
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
    EXPECT_EQ(browser.redraws, redraws);
    EXPECT_TRUE(node.isFailed());

    node.url.setValue(GString(folder.wide("good.ppm").c_str()));
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x21);
    browser.textureServices = nullptr;
}

TEST_F(ImageTexture, PreloadingFetchesTheFileWithoutMakingATexture)
{
    ASSERT_NE(state, nullptr);
    GvImageTexture& node = texture({folder.wide("missing.ppm"), folder.wide("good.ppm")});
    GLoadInlinesTraversal preload;
    preload.loadLevel[kLoadImageTextures] = 2;
    preload.browser = &browser;
    node.traverse(preload);
    EXPECT_EQ(node.loadState(), GvImageTexture::kStatePresent);
    EXPECT_EQ(node.urlIndex(), 1);
    EXPECT_TRUE(node.handle.isEmpty());
    EXPECT_FALSE(node.isLoaded.getValue());
    // The frame then makes the texture from the file that is there.
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x21);
    EXPECT_TRUE(node.isLoaded.getValue());
}

TEST_F(ImageTexture, TheBrowsersPerFrameLimitPostponesCreation)
{
    ASSERT_NE(state, nullptr);
    RecordingTextureServices services;
    services.limit = 1;
    browser.textureServices = &services;
    GvImageTexture& first = texture({folder.wide("good.ppm")});
    GvImageTexture& second = texture({folder.wide("good.ppm")});
    EXPECT_EQ(first.apply(*traversal) & 0x01, 0x01);
    EXPECT_EQ(second.apply(*traversal), 0);
    EXPECT_FALSE(second.isLoaded.getValue());
    EXPECT_GT(traversal->pendingLoads, 0);
    // The next frame's counter starts at 0 again.
    services.createdThisFrame = 0;
    EXPECT_EQ(second.apply(*traversal) & 0x21, 0x21);
    EXPECT_TRUE(second.isLoaded.getValue());
    browser.textureServices = nullptr;
}

TEST_F(ImageTexture, EachLoadDecodesWithTheOptionsInForceWhenItStarted)
{
    ASSERT_NE(state, nullptr);
    std::ofstream(folder.file("big.ppm"), std::ios::binary) << std::string("P6\n8 8\n255\n") + std::string(192, '\x7f');
    RecordingTextureServices services;
    services.renderState = state;
    browser.textureServices = &services;
    GTextureOptions& options = *state->getTextureOptions();
    const GTextureOptions saved = options;

    // Preloading starts the load under a 4 x 4 limit, which is lifted before the texture is made.
    options.maxWidth = options.maxHeight = 4;
    GvImageTexture& small = texture({folder.wide("big.ppm")});
    GvImageTexture& placed = texture({folder.wide("big.ppm")});
    placed.parameter.appendWithoutTouch(GString(L"subtexture"));
    GLoadInlinesTraversal preload;
    preload.loadLevel[kLoadImageTextures] = 2;
    preload.browser = &browser;
    small.traverse(preload);
    placed.traverse(preload);
    ASSERT_NE(placed.textureOptions(), nullptr);  // preloading records whatever the words say
    options = saved;

    // The texture is made after the limit was lifted, from the decode its load started with.
    EXPECT_EQ(small.apply(*traversal) & 0x21, 0x21);
    EXPECT_EQ(small.handle.texture()->usedWidth, 4);
    EXPECT_EQ(small.textureOptions()->maxWidth, 4);
    // A load started now records the lifted limit.
    GvImageTexture& full = texture({folder.wide("good.ppm")});
    EXPECT_EQ(full.apply(*traversal) & 0x21, 0x21);
    EXPECT_EQ(full.textureOptions()->maxWidth, saved.maxWidth);

    // A frame's load with a "subtexture" word records nothing.
    placed.url.setValue(GString(folder.wide("good.ppm").c_str()));
    EXPECT_EQ(placed.apply(*traversal) & 0x21, 0x21);
    EXPECT_EQ(placed.textureOptions(), nullptr);
    browser.textureServices = nullptr;
}

}  // namespace
