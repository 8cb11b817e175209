#include "media/movie/DirectShowUtils.h"

#include "platform/dshow/FilterBase.h"
#include "support/MediaGraphHost.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using testsupport::MediaGraph;

namespace {

// A graph whose Render answers from a script, one result a call, and records the pins it was given.
class ScriptedGraph final : public IGraphBuilder {
public:
    explicit ScriptedGraph(std::vector<HRESULT> results) : results_(std::move(results)) {}
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT AddFilter(IBaseFilter*, const wchar_t*) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const wchar_t*, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT Render(IPin* pin) override
    {
        rendered.push_back(pin);
        return rendered.size() <= results_.size() ? results_[rendered.size() - 1] : S_OK;
    }
    HRESULT RenderFile(const wchar_t*, const wchar_t*) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(const wchar_t*, const wchar_t*, IBaseFilter**) override { return E_NOTIMPL; }
    std::vector<IPin*> rendered;

private:
    std::vector<HRESULT> results_;
};

// The source of clip.avi (a video and an audio output pin, neither connected) in graph.
ComRef<IBaseFilter> loadedSource(MediaGraph& graph)
{
    IBaseFilter* source = nullptr;
    EXPECT_EQ(graph.builder->AddSourceFilter(testsupport::widePath(testsupport::kMediaFixtures + "clip.avi").c_str(), L"source", &source), S_OK);
    ComRef<IBaseFilter> held;
    held.assign(source);
    if (source != nullptr)
        source->Release();
    return held;
}

}  // namespace

TEST(DirectShowUtils, RenderOutputPinsRendersOnlyUnconnectedOutputsAndPassesMissingAudioHardware)
{
    struct Case {
        std::vector<HRESULT> results;
        HRESULT expected;
        size_t renderCalls;
    };
    const Case cases[] = {
        {{S_OK, S_OK}, S_FALSE, 2},
        {{VFW_E_NO_AUDIO_HARDWARE, S_OK}, S_FALSE, 2},
        {{E_FAIL, S_OK}, E_FAIL, 1},
        {{S_OK, VFW_E_CANNOT_RENDER}, VFW_E_CANNOT_RENDER, 2},
    };
    for (const Case& c : cases) {
        MediaGraph graph;
        ComRef<IBaseFilter> source = loadedSource(graph);
        ASSERT_TRUE(source);
        ScriptedGraph scripted(c.results);
        EXPECT_EQ(renderOutputPins(&scripted, source.get()), c.expected);
        EXPECT_EQ(scripted.rendered.size(), c.renderCalls);
    }
    // Over connected pins nothing is rendered.
    MediaGraph graph;
    ASSERT_EQ(graph.builder->RenderFile(testsupport::widePath(testsupport::kMediaFixtures + "clip.avi").c_str(), nullptr), S_OK);
    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph.builder->FindFilterByName(testsupport::widePath(testsupport::kMediaFixtures + "clip.avi").c_str(), &source), S_OK);
    const int before = testsupport::countGraphFilters(graph.builder);
    ScriptedGraph scripted({E_FAIL});
    EXPECT_EQ(renderOutputPins(&scripted, source), S_FALSE);
    EXPECT_TRUE(scripted.rendered.empty());
    EXPECT_EQ(renderOutputPins(graph.builder, source), S_FALSE);
    EXPECT_EQ(testsupport::countGraphFilters(graph.builder), before);
    source->Release();
    EXPECT_EQ(renderOutputPins(nullptr, nullptr), E_POINTER);
}

TEST(DirectShowUtils, VideoBitmapHeaderSitsAtTheFormatsOffsetWhenTheBlockIsLargeEnough)
{
    struct Case {
        const GUID* format;
        uint32_t bytes;
        int offset;  // -1: none
    };
    const Case cases[] = {
        {&FORMAT_VideoInfo, 88, 48},   {&FORMAT_VideoInfo, 87, -1},   {&FORMAT_VideoInfo2, 112, 72},
        {&FORMAT_VideoInfo2, 111, -1}, {&FORMAT_MPEGVideo, 104, 48},  {&FORMAT_MPEGVideo, 103, -1},
        {&FORMAT_MPEG2Video, 136, 72}, {&FORMAT_MPEG2Video, 135, -1}, {&FORMAT_WaveFormatEx, 200, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(c.bytes);
        AM_MEDIA_TYPE type{};
        type.formattype = *c.format;
        type.cbFormat = c.bytes;
        type.pbFormat = block.data();
        const BITMAPINFOHEADER* header = getVideoBitmapHeader(&type);
        if (c.offset < 0)
            EXPECT_EQ(header, nullptr) << c.bytes;
        else
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(header), block.data() + c.offset) << c.bytes;
    }
    EXPECT_EQ(getVideoBitmapHeader(nullptr), nullptr);
}

TEST(DirectShowUtils, PinSearches)
{
    MediaGraph graph;
    ComRef<IBaseFilter> source = loadedSource(graph);
    IPin* pin = nullptr;
    EXPECT_EQ(findFirstInputPin(source.get(), &pin), E_FAIL);
    EXPECT_EQ(pin, nullptr);
    ASSERT_EQ(findUnconnectedPin(source.get(), PINDIR_OUTPUT, &pin), S_OK);
    pin->Release();
    EXPECT_EQ(findUnconnectedPin(source.get(), PINDIR_INPUT, &pin), S_FALSE);
    IBaseFilter* renderer = nullptr;
    ASSERT_EQ(addFilterByClsid(graph.builder, CLSID_VideoMixingRenderer9, L"VMR", &renderer), S_OK);
    ASSERT_EQ(findFirstInputPin(renderer, &pin), S_OK);
    pin->Release();
    renderer->Release();
    void* grabber = nullptr;
    EXPECT_EQ(findFilterInterface(graph.builder, IID_ISampleGrabber, &grabber), E_NOINTERFACE);
    void* control = nullptr;
    ASSERT_EQ(findFilterInterface(graph.builder, IID_IVMRFilterConfig9, &control), S_OK);
    static_cast<IUnknown*>(control)->Release();
    EXPECT_EQ(addFilterByClsid(graph.builder, CLSID_H264DecFilter, L"absent", &renderer), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(renderer, nullptr);
}

TEST(DirectShowUtils, LoadGraphFileOpensOnlyStructuredStorage)
{
    testsupport::TempFolder folder("dshow-utils");
    const std::string plain = folder.path() + "/plain.grf";
    std::ofstream(plain) << "TelvoraGraph 1\nE\n";
    MediaGraph graph;
    EXPECT_EQ(loadGraphFile(graph.builder, testsupport::widePath(plain).c_str()), E_FAIL);
    EXPECT_EQ(loadGraphFile(graph.builder, testsupport::widePath(folder.path() + "/missing.grf").c_str()), E_FAIL);
    EXPECT_TRUE(graph.host->openedPaths().empty());
    const std::wstring saved = testsupport::widePath(folder.path() + "/saved.grf");
    {
        MediaGraph original;
        ComRef<IBaseFilter> source = loadedSource(original);
        ASSERT_EQ(testsupport::saveGraphFile(original.builder, saved), S_OK);
    }
    EXPECT_EQ(loadGraphFile(graph.builder, saved.c_str()), S_OK);
    EXPECT_EQ(testsupport::countGraphFilters(graph.builder), 1);
    EXPECT_EQ(graph.host->openedPaths(), std::vector<std::string>{testsupport::kMediaFixtures + "clip.avi"});
}

TEST(DirectShowUtils, ErrorTextComesFromTheBuiltInQuartzModule)
{
    GString text(L"x: ");
    getDirectShowErrorText(VFW_E_NOT_CONNECTED, text);
    EXPECT_EQ(std::wstring(text.text()), L"x: The operation cannot be performed because the pins are not connected.");
    GString unknown(L"y");
    getDirectShowErrorText(0x12345678, unknown);
    EXPECT_EQ(std::wstring(unknown.text()), L"y");
}

TEST(DirectShowUtils, FilterStatePropertyPagesAndTheRunningObjectTable)
{
    MediaGraph graph;
    ComRef<IBaseFilter> source = loadedSource(graph);
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(loadFilterState(source.get(), bytes, 3), E_NOINTERFACE);
    EXPECT_EQ(showFilterPropertyPage(source.get(), 0), E_NOINTERFACE);
    uint32_t cookie = 0;
    ASSERT_EQ(addGraphToRot(graph.builder, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    removeGraphFromRot(cookie);
}
