#include "io/GBufferedInputStream.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

using namespace streamtest;

namespace {

const HRESULT kAccessDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

Bytes counting(size_t count)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(i * 7 + 1);
    return out;
}

// A buffered stream over a source holding `data`, whose first `given` bytes were read ahead.
struct Chain {
    Chain(const Bytes& data, int32_t capacity, int32_t given = 0)
        : source(new ScriptedSource(Bytes(data.begin() + given, data.end()))),
          stream(new GBufferedInputStream(source.get(), capacity, given, data.data()))
    {
    }
    Ref<ScriptedSource> source;
    Ref<GBufferedInputStream> stream;
};

}

TEST(GBufferedInputStream, ReadAheadBytesComeFirstAndKeepRefillsAligned)
{
    const Bytes data = counting(70000);
    {
        Chain chain(data, 32768, 8);
        Bytes out(100);
        uint32_t got = 0;
        EXPECT_EQ(chain.stream->Read(out.data(), 100, &got), S_OK);
        EXPECT_EQ(got, 100u);
        EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 100));
        EXPECT_EQ(chain.source->requests, std::vector<uint32_t>({32760}));
    }
    {
        Chain chain(data, 32768, 8);
        Bytes out(8);
        uint32_t got = 0;
        EXPECT_EQ(chain.stream->Read(out.data(), 8, &got), S_OK);
        EXPECT_EQ(got, 8u);
        EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 8));
        EXPECT_TRUE(chain.source->requests.empty());
        EXPECT_EQ(chain.stream->Read(out.data(), 8, &got), S_OK);
        EXPECT_EQ(out, Bytes(data.begin() + 8, data.begin() + 16));
        EXPECT_EQ(chain.source->requests, std::vector<uint32_t>({32768}));
    }
}

TEST(GBufferedInputStream, LargeReadBypassesTheBuffer)
{
    const Bytes data = counting(150000);
    Chain chain(data, 32768, 10);
    Bytes out(100000);
    uint32_t got = 0;
    EXPECT_EQ(chain.stream->Read(out.data(), 100000, &got), S_OK);
    EXPECT_EQ(got, 100000u);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 100000));
    EXPECT_EQ(chain.source->requests, std::vector<uint32_t>({99990}));
    // The buffer was emptied: the next read refills from where the source stands.
    Bytes next(4);
    EXPECT_EQ(chain.stream->Read(next.data(), 4, &got), S_OK);
    EXPECT_EQ(next, Bytes(data.begin() + 100000, data.begin() + 100004));
}

TEST(GBufferedInputStream, WholeStreamReadsBackInAnyChunkSize)
{
    const Bytes data = counting(5000);
    for (uint32_t chunk : {1u, 7u, 56u, 64u, 100u, 4096u}) {
        Chain chain(data, 64, 8);
        HRESULT last = E_FAIL;
        EXPECT_EQ(drain(chain.stream.get(), chunk, &last), data) << "chunk " << chunk;
        EXPECT_EQ(last, S_OK);
        // At the end a read gives 0 with nothing read.
        unsigned char byte = 0;
        uint32_t got = 99;
        EXPECT_EQ(chain.stream->Read(&byte, 1, &got), S_OK);
        EXPECT_EQ(got, 0u);
    }
}

TEST(GBufferedInputStream, PeekNeverReachesAcrossARefill)
{
    const Bytes data = counting(100);
    Chain chain(data, 32);
    Bytes peeked(8, 0xEE);
    uint32_t got = 0;
    // A fresh stream fills for the peek and stays at position 0.
    EXPECT_EQ(chain.stream->peek(peeked.data(), 8, &got), S_OK);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(chain.source->requests, std::vector<uint32_t>({8}));
    Bytes read(8);
    EXPECT_EQ(chain.stream->Read(read.data(), 8, &got), S_OK);
    EXPECT_EQ(read, peeked);
    EXPECT_EQ(read, Bytes(data.begin(), data.begin() + 8));

    // Three unread bytes buffered: a peek of 8 fails and copies nothing, though the source has more.
    Chain partial(data, 32, 11);
    ASSERT_EQ(partial.stream->Read(read.data(), 8, &got), S_OK);
    ASSERT_EQ(partial.stream->available(), 3);
    Bytes untouched(8, 0xEE);
    got = 99;
    EXPECT_EQ(partial.stream->peek(untouched.data(), 8, &got), E_NOTIMPL);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(untouched, Bytes(8, 0xEE));
    EXPECT_TRUE(partial.source->requests.empty());

    // More than the capacity fails without reading.
    Chain small(data, 4);
    Bytes big(8);
    EXPECT_EQ(small.stream->peek(big.data(), 8, &got), E_NOTIMPL);
    EXPECT_TRUE(small.source->requests.empty());
}

TEST(GBufferedInputStream, UnreadGivesBackOnlyWhatTheBufferStillHolds)
{
    const Bytes data = counting(64);
    Chain chain(data, 32, 8);
    Bytes out(8);
    uint32_t got = 0;
    ASSERT_EQ(chain.stream->Read(out.data(), 8, &got), S_OK);
    EXPECT_EQ(chain.stream->unread(9), E_FAIL);
    EXPECT_EQ(chain.stream->unread(8), S_OK);
    Bytes again(8);
    ASSERT_EQ(chain.stream->Read(again.data(), 8, &got), S_OK);
    EXPECT_EQ(again, out);
    EXPECT_EQ(chain.stream->unread(-1), E_FAIL);
}

TEST(GBufferedInputStream, ReadWithoutReadAheadAsksOnlyForWhatIsNeeded)
{
    const Bytes data = counting(500);
    Chain chain(data, 64);
    Bytes out(10);
    uint32_t got = 0;
    ASSERT_EQ(chain.stream->readWithoutReadAhead(out.data(), 10, &got), S_OK);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 10));
    Bytes more(30);
    ASSERT_EQ(chain.stream->readWithoutReadAhead(more.data(), 30, &got), S_OK);
    EXPECT_EQ(got, 30u);
    EXPECT_EQ(more, Bytes(data.begin() + 10, data.begin() + 40));
    Bytes large(100);
    ASSERT_EQ(chain.stream->readWithoutReadAhead(large.data(), 100, &got), S_OK);
    EXPECT_EQ(large, Bytes(data.begin() + 40, data.begin() + 140));
    EXPECT_EQ(chain.source->requests, std::vector<uint32_t>({10, 30, 64, 36}));
}

TEST(GBufferedInputStream, SourceResultsPassThrough)
{
    const Bytes data = counting(100);
    {
        Chain chain(data, 32);
        chain.source->failures = {kAccessDenied};
        unsigned char byte = 0;
        uint32_t got = 99;
        EXPECT_EQ(chain.stream->Read(&byte, 1, &got), kAccessDenied);
        EXPECT_EQ(got, 0u);
    }
    {
        // A positive result of the refill in a read (S_FALSE for a short read) comes back with the bytes.
        Chain chain(data, 32, 8);
        chain.source->resultWithData = S_FALSE;
        Bytes out(12);
        uint32_t got = 0;
        EXPECT_EQ(chain.stream->Read(out.data(), 12, &got), S_FALSE);
        EXPECT_EQ(got, 12u);
        EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 12));
    }
    {
        // The error of a refill in the middle of a read is returned; the copied bytes are counted.
        Chain chain(data, 32, 8);
        chain.source->failures = {E_FAIL};
        Bytes out(12);
        uint32_t got = 0;
        EXPECT_EQ(chain.stream->Read(out.data(), 12, &got), E_FAIL);
        EXPECT_EQ(got, 8u);
    }
}

TEST(GBufferedInputStream, SeekWriteAndStatGoToTheSource)
{
    const Bytes data = counting(100);
    Chain chain(data, 32, 8);
    Bytes out(4);
    uint32_t got = 0;
    ASSERT_EQ(chain.stream->Read(out.data(), 4, &got), S_OK);
    LARGE_INTEGER to{};
    to.QuadPart = 50;
    ULARGE_INTEGER at{};
    EXPECT_EQ(chain.stream->Seek(to, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 50u);
    EXPECT_EQ(chain.stream->available(), 0);
    ASSERT_EQ(chain.stream->Read(out.data(), 4, &got), S_OK);
    // The source stands 8 bytes ahead of the stream: those were read ahead by the opener.
    EXPECT_EQ(out, Bytes(data.begin() + 58, data.begin() + 62));
    chain.source->reportedSize = 100;
    STATSTG stat{};
    EXPECT_EQ(chain.stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 100u);

    Ref<GBufferedInputStream> orphan(new GBufferedInputStream(nullptr, 16));
    EXPECT_EQ(orphan->Seek(to, STREAM_SEEK_SET, nullptr), E_UNEXPECTED);
    EXPECT_EQ(orphan->Write(out.data(), 4, &got), E_UNEXPECTED);
    EXPECT_EQ(orphan->Stat(&stat, 0), E_NOTIMPL);
    EXPECT_EQ(orphan->fill(16), E_UNEXPECTED);
    EXPECT_EQ(orphan->SetSize(ULARGE_INTEGER{}), E_NOTIMPL);
}

TEST(GBufferedInputStream, SetSourceRestartsAndReferencesAreCounted)
{
    Ref<ScriptedSource> first(new ScriptedSource(bytesOf("first")));
    Ref<ScriptedSource> second(new ScriptedSource(bytesOf("second")));
    Ref<GBufferedInputStream> stream(new GBufferedInputStream(first.get(), 16));
    EXPECT_EQ(first->refCount(), 2);
    unsigned char byte = 0;
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(&byte, 1, &got), S_OK);
    EXPECT_EQ(byte, 'f');
    EXPECT_EQ(stream->setSource(second.get()), S_OK);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_EQ(textOf(drain(stream.get(), 4)), "second");

    IStream* asStream = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&asStream)), S_OK);
    EXPECT_EQ(asStream, static_cast<IStream*>(stream.get()));
    EXPECT_EQ(stream->refCount(), 2);
    asStream->Release();
    void* other = nullptr;
    EXPECT_EQ(stream->QueryInterface(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(GBase64DecodeBufferStream, DecodesOnceAndSeeksWithinTheBytes)
{
    const wchar_t text[] = L"SGk=";
    HRESULT hr = E_FAIL;
    Ref<GBase64DecodeBufferStream> stream(new GBase64DecodeBufferStream(text, 4, &hr));
    EXPECT_EQ(hr, S_OK);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.type, uint32_t(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 2u);

    LARGE_INTEGER move{};
    ULARGE_INTEGER at{};
    move.QuadPart = 3;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), E_FAIL);
    EXPECT_EQ(at.QuadPart, ~uint64_t(0));
    move.QuadPart = -1;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 1u);
    EXPECT_EQ(textOf(drain(stream.get(), 8)), "i");
    move.QuadPart = 0;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(textOf(drain(stream.get(), 1)), "Hi");
    EXPECT_EQ(stream->Seek(move, 7, nullptr), E_INVALIDARG);
    move.QuadPart = -3;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &at), E_FAIL);

    // A write has no source to go to and must not throw the decoded bytes away.
    uint32_t written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), E_UNEXPECTED);
    move.QuadPart = 0;
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(textOf(drain(stream.get(), 4)), "Hi");

    HRESULT bad = S_OK;
    Ref<GBase64DecodeBufferStream> broken(new GBase64DecodeBufferStream(nullptr, 4, &bad));
    EXPECT_EQ(bad, E_FAIL);
    EXPECT_EQ(drain(broken.get(), 4).size(), 0u);
}
