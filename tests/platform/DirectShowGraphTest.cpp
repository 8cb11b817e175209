#include "platform/com/ComCreate.h"
#include "platform/com/ComRef.h"
#include "platform/com/Storage.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/Renderers.h"
#include "platform/loader/DynamicLibrary.h"
#include "support/MediaClips.h"
#include "support/MediaGraphHost.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using testsupport::Held;
using testsupport::MediaGraphHost;
using Graph = testsupport::MediaGraph;
using testsupport::countGraphFilters;
using testsupport::waitForGraphEvent;

namespace {

constexpr HRESULT kDenied = static_cast<HRESULT>(0x80070005u);
}  // namespace

TEST(DirectShowClasses, CreatesLayerClassesAfterTheHostsAndRefusesOthers)
{
    installDirectShowClasses();
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    const CLSID unregistered = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(CoCreateInstance(unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // Splitters, named decoders and the DVD graph builder are not offered.
    for (const CLSID* absent : {&CLSID_MatroskaSplitter, &CLSID_MP4SplitterFilter, &CLSID_H264DecFilter,
                                &CLSID_DvdGraphBuilder, &CLSID_NetShowSource})
        EXPECT_EQ(CoCreateInstance(*absent, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
    // A host's table is asked first: its class with the layer's id wins.
    struct Refusing final : IClassFactory {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        uint32_t AddRef() override { return 2; }
        uint32_t Release() override { return 1; }
        HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return kDenied; }
        HRESULT LockServer(int32_t) override { return S_OK; }
    } refusing;
    ComClassTable host;
    ASSERT_EQ(host.registerClass(CLSID_FilterGraph, nullptr, &refusing), S_OK);
    {
        ComHostScope scope(&host);
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object),
                  kDenied);
    }
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
}

TEST(DirectShowClasses, QuartzIsABuiltInModuleAndOtherDllsStillFail)
{
    DynamicLibrary quartz("quartz.dll");
    ASSERT_TRUE(quartz.isLoaded());
    using ErrorText = uint32_t (*)(HRESULT, wchar_t*, uint32_t);
    const auto errorText = quartz.symbol<ErrorText>("AMGetErrorTextW");
    ASSERT_NE(errorText, nullptr);
    EXPECT_EQ(quartz.symbol<ErrorText>("AMGetErrorTextA"), nullptr);
    wchar_t text[260] = {};
    EXPECT_GT(errorText(VFW_E_NOT_CONNECTED, text, 260), 0u);
    EXPECT_EQ(errorText(0x12345, text, 260), 0u);
    EXPECT_EQ(text[0], 0);
    // Cut to the room given, terminator included.
    EXPECT_EQ(errorText(E_FAIL, text, 5), 4u);
    EXPECT_EQ(std::wstring(text), L"Unsp");
    EXPECT_TRUE(DynamicLibrary("QUARTZ").isLoaded());
    EXPECT_FALSE(DynamicLibrary("devenum.dll").isLoaded());
}

TEST(DirectShowGraph, RenderFilePlaysTheClipToItsEndWithFramesInOrder)
{
    Graph graph;
    ASSERT_EQ(graph.builder->RenderFile(testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4").c_str(), nullptr), S_OK);
    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph.builder->FindFilterByName(L"Video Mixing Renderer 9", &found), S_OK);
    Held<IBaseFilter> renderer(found);
    ComRef<IMediaSeeking> seeking = comQuery<IMediaSeeking>(graph.builder, IID_IMediaSeeking);
    int64_t duration = 0;
    ASSERT_EQ(seeking.get()->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration), 2.0e7, 2.0e6);
    ComRef<IMediaControl> control = comQuery<IMediaControl>(graph.builder, IID_IMediaControl);
    ASSERT_EQ(control.get()->Run(), S_OK);
    EXPECT_TRUE(waitForGraphEvent(graph.builder, EC_COMPLETE, 10000));
    control.get()->Stop();
    const std::vector<REFERENCE_TIME> times = static_cast<VideoRenderer*>(found)->presentedTimes();
    ASSERT_GE(times.size(), 15u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i - 1], times[i]) << i;
    EXPECT_EQ(graph.host->openedPaths().size(), 1u);
}

TEST(DirectShowGraph, HostileSourcesFailBeforeAnyFrameOrNestedOpen)
{
    testsupport::TempFolder folder("dshow-hostile");
    const std::string huge = folder.path() + "/huge.mkv";
    ASSERT_TRUE(testsupport::writeClaimedSizeClip(huge, 65536, 65536));
    const std::string concat = folder.path() + "/list.ffconcat";
    std::ofstream(concat) << "ffconcat version 1.0\nfile '" << testsupport::kMediaFixtures << "clip.mkv'\n";
    for (const std::string& path : {huge, concat}) {
        Graph graph;
        IBaseFilter* source = nullptr;
        EXPECT_TRUE(FAILED(graph.builder->AddSourceFilter(testsupport::widePath(path).c_str(), L"source", &source))) << path;
        EXPECT_EQ(source, nullptr);
        EXPECT_EQ(countGraphFilters(graph.builder), 0) << path;
        EXPECT_EQ(graph.host->openedPaths(), std::vector<std::string>{path});
    }
    // A clip within the cap plays; below its frame size the decoder refuses it before decoding.
    Graph small;
    small.host->cap = 64 * 48 * 4 - 1;
    EXPECT_EQ(small.builder->RenderFile(testsupport::widePath(testsupport::kMediaFixtures + "red-blue.mp4").c_str(), nullptr), VFW_E_UNSUPPORTED_STREAM);
}

TEST(DirectShowGraph, SavedGraphLoadsThroughStructuredStorage)
{
    testsupport::TempFolder folder("dshow-grf");
    const std::wstring saved = testsupport::widePath(folder.path() + "/saved.grf");
    {
        Graph graph;
        ASSERT_EQ(graph.builder->RenderFile(testsupport::widePath(testsupport::kMediaFixtures + "clip.avi").c_str(), nullptr), S_OK);
        ASSERT_EQ(testsupport::saveGraphFile(graph.builder, saved), S_OK);
    }
    ASSERT_EQ(StgIsStorageFile(saved.c_str()), S_OK);
    Graph loaded;
    IStorage* storage = nullptr;
    ASSERT_EQ(StgOpenStorage(saved.c_str(), nullptr, STGM_READ, nullptr, 0, &storage), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(storage->OpenStream(L"ActiveMovieGraph", nullptr, STGM_READ, 0, &stream), S_OK);
    EXPECT_EQ(comQuery<IPersistStream>(loaded.builder, IID_IPersistStream).get()->Load(stream), S_OK);
    stream->Release();
    storage->Release();
    // Source, decoders and both renderers, connected as saved; the source's file opened through the host.
    EXPECT_EQ(countGraphFilters(loaded.builder), 5);
    EXPECT_EQ(loaded.host->openedPaths(), std::vector<std::string>{testsupport::kMediaFixtures + "clip.avi"});
    ComRef<IBasicVideo> video = comQuery<IBasicVideo>(loaded.builder, IID_IBasicVideo);
    ASSERT_TRUE(video);
    int32_t width = 0, height = 0;
    EXPECT_EQ(video.get()->GetVideoSize(&width, &height), S_OK);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

TEST(DirectShowGraph, SavedGraphTextIsCheckedBeforeAnythingIsMade)
{
    struct Case {
        const char* text;
        HRESULT expected;
    };
    const Case cases[] = {
        {"", VFW_E_INVALID_FILE_FORMAT},
        {"TelvoraGraph 1\nE\n", S_OK},
        {"TelvoraGraph 1\nC 0 0 0 0\nE\n", VFW_E_INVALID_FILE_FORMAT},
        {"TelvoraGraph 1\nF 3:abc 0: 0:\nE\n", VFW_E_INVALID_FILE_FORMAT},
        {"TelvoraGraph 1\nF 38:{01020304-0506-0708-0102-030405060708} 1:x 0:\nE\n", REGDB_E_CLASSNOTREG},
        {"TelvoraGraph 1\nF 999999999:x", VFW_E_INVALID_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        Graph graph;
        IStream* stream = nullptr;
        createMemoryStream(&stream, c.text, static_cast<uint32_t>(std::strlen(c.text)));
        EXPECT_EQ(comQuery<IPersistStream>(graph.builder, IID_IPersistStream).get()->Load(stream), c.expected)
            << c.text;
        stream->Release();
        EXPECT_EQ(countGraphFilters(graph.builder), 0) << c.text;
    }
}
