#include "io/GFileStream.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace streamtest;

TEST(GFileStream, MissingFileReportsFileNotFoundAndReadsFail)
{
    TempFolder dir;
    HRESULT hr = S_OK;
    Ref<GFileStream> stream(new GFileStream(dir.wide("missing.wrl").c_str(), &hr));
    EXPECT_EQ(hr, static_cast<HRESULT>(0x80070002u));
    EXPECT_FALSE(stream->isOpen());
    unsigned char byte = 0;
    uint32_t got = 99;
    EXPECT_TRUE(FAILED(stream->Read(&byte, 1, &got)));
    EXPECT_EQ(got, 0u);
    LARGE_INTEGER move{};
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), E_FAIL);
    EXPECT_EQ(at.QuadPart, ~uint64_t(0));

    // A folder is no file either.
    HRESULT folder = S_OK;
    Ref<GFileStream> onFolder(new GFileStream(utf8ToStdWide(dir.path()).c_str(), &folder));
    EXPECT_TRUE(FAILED(folder));
}

TEST(GFileStream, ReadsSeeksAndStats)
{
    TempFolder dir;
    writeFile(dir.file("world.wrl"), bytesOf("#VRML V2.0 utf8\nShape {}\n"));
    HRESULT hr = E_FAIL;
    Ref<GFileStream> stream(new GFileStream(dir.wide("world.wrl").c_str(), &hr));
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(stream->fileSize(), 25);

    Bytes head(5);
    uint32_t got = 0;
    EXPECT_EQ(stream->Read(head.data(), 5, &got), S_OK);
    EXPECT_EQ(textOf(head), "#VRML");
    EXPECT_EQ(stream->bytesRead(), 5u);

    LARGE_INTEGER move{};
    ULARGE_INTEGER at{};
    move.QuadPart = -2;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 3u);
    move.QuadPart = -3;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(textOf(drain(stream.get(), 64)), "{}\n");
    // At the end a read succeeds with nothing.
    EXPECT_EQ(stream->Read(head.data(), 5, &got), S_OK);
    EXPECT_EQ(got, 0u);

    move.QuadPart = -100;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), E_FAIL);
    EXPECT_EQ(at.QuadPart, ~uint64_t(0));
    EXPECT_EQ(stream->Seek(move, 3, &at), E_INVALIDARG);
    // A position whose low 32 bits are all ones is an ordinary 64-bit position.
    move.QuadPart = 0xFFFFFFFFLL;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 0xFFFFFFFFull);

    STATSTG stat;
    std::memset(&stat, 0xAB, sizeof stat);
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, uint32_t(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 25u);
    EXPECT_EQ(stat.pwcsName, nullptr);

    // Opened for reading only.
    uint32_t written = 99;
    EXPECT_EQ(stream->Write("x", 1, &written), E_FAIL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->Clone(nullptr), E_NOTIMPL);
}

TEST(GFileStream, KeepsACountedObserver)
{
    TempFolder dir;
    writeFile(dir.file("a.txt"), bytesOf("a"));
    Ref<ScriptedSource> observer(new ScriptedSource({}));
    {
        HRESULT hr = E_FAIL;
        Ref<GFileStream> stream(new GFileStream(dir.wide("a.txt").c_str(), &hr, observer.get()));
        EXPECT_EQ(observer->refCount(), 2);
        EXPECT_EQ(stream->setProgressSink(nullptr), S_OK);
        EXPECT_EQ(observer->refCount(), 1);
        stream->setProgressSink(observer.get());
        EXPECT_EQ(observer->refCount(), 2);
    }
    EXPECT_EQ(observer->refCount(), 1);
}
