#include "io/GStream.h"

#include "base/Array.h"
#include "io/GMemoryStreams.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

using namespace streamtest;

TEST(GStream, BaseAnswersNotImplementedAndCountsReferences)
{
    Ref<ScriptedSource> stream(new ScriptedSource({}));
    GIStreamImpl& base = *stream.get();
    EXPECT_EQ(base.GIStreamImpl::Read(nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(base.GIStreamImpl::Seek(LARGE_INTEGER{}, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
    EXPECT_EQ(stream->LockRegion(ULARGE_INTEGER{}, ULARGE_INTEGER{}, 0), E_NOTIMPL);
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
}

TEST(ReadStreamFully, ReadsEverythingWhateverStatSays)
{
    const Bytes data = pseudoRandomBytes(10000, 3);
    for (uint64_t reported : {uint64_t(0), uint64_t(10000), uint64_t(17)}) {
        Ref<ScriptedSource> source(new ScriptedSource(data));
        source->reportedSize = reported;
        Array<unsigned char> buffer;
        EXPECT_EQ(readStreamFully(source.get(), buffer), S_OK);
        ASSERT_EQ(buffer.getCount(), 10000);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), data);
    }
    // Bytes that come with a final error are kept; the error is the result.
    Ref<ScriptedSource> failing(new ScriptedSource(data));
    failing->maxRead = 1000;
    failing->failures = {S_OK, S_OK, E_FAIL};
    Array<unsigned char> partial;
    EXPECT_EQ(readStreamFully(failing.get(), partial), E_FAIL);
    EXPECT_EQ(partial.getCount(), 2000);
}

TEST(ReadStreamFully, StatErrorAndNullStream)
{
    Ref<ScriptedSource> source(new ScriptedSource(bytesOf("abc")));
    source->statResult = E_NOTIMPL;
    Array<unsigned char> buffer;
    EXPECT_EQ(readStreamFully(source.get(), buffer), E_NOTIMPL);
    EXPECT_TRUE(source->requests.empty());
    EXPECT_EQ(readStreamFully(nullptr, buffer), E_POINTER);
}

TEST(SaveStreamToFile, CopiesTheStreamIntoANewFile)
{
    TempFolder dir;
    const Bytes data = pseudoRandomBytes(40000, 5);
    GStreamOnByteArray stream(data.data(), uint32_t(data.size()));
    EXPECT_EQ(saveStreamToFile(&stream, dir.wide("copy.bin").c_str()), S_OK);
    EXPECT_EQ(readFile(dir.file("copy.bin")), data);

    GStreamOnByteArray again(data.data(), 10);
    EXPECT_EQ(saveStreamToFile(&again, dir.wide("no/such/folder/copy.bin").c_str()), E_FAIL);
    EXPECT_EQ(saveStreamToFile(nullptr, dir.wide("x.bin").c_str()), E_POINTER);

    Ref<ScriptedSource> failing(new ScriptedSource(data));
    failing->failures = {S_OK, static_cast<HRESULT>(0x80004004u)};
    EXPECT_EQ(saveStreamToFile(failing.get(), dir.wide("cut.bin").c_str()), static_cast<HRESULT>(0x80004004u));
    EXPECT_EQ(readFile(dir.file("cut.bin")).size(), 16384u);
}
