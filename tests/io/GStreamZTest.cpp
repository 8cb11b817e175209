#include "io/GStreamZ.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

using namespace streamtest;

namespace {

// A decompressing stream over data, handed over whole as a source (no read-ahead bytes).
struct Unzip {
    Unzip(const Bytes& data, int32_t capacity = 32768, size_t maxRead = 0)
        : source(new ScriptedSource(data))
    {
        source->maxRead = maxRead;
        stream.reset(new GBufferedInputStreamZ(source.get(), capacity, 0, nullptr, &result));
    }
    Ref<ScriptedSource> source;
    std::unique_ptr<GBufferedInputStreamZ, void (*)(GBufferedInputStreamZ*)> stream{
        nullptr, [](GBufferedInputStreamZ* s) { s->Release(); }};
    HRESULT result = E_UNEXPECTED;
};

// A gzip member with a hand-made header: flags plus their fields.
Bytes memberWithHeader(const Bytes& data, uint8_t flags, const Bytes& fields)
{
    Bytes out = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
    out.insert(out.end(), fields.begin(), fields.end());
    const Bytes body = rawDeflate(data);
    out.insert(out.end(), body.begin(), body.end());
    appendWord(out, uint32_t(crc32(0, data.data(), uInt(data.size()))));
    appendWord(out, uint32_t(data.size()));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}

TEST(GBufferedInputStreamZ, MembersDecompressInOrderAcrossBufferBoundaries)
{
    const Bytes first = pseudoRandomBytes(70000, 1);
    const Bytes second = bytesOf("#VRML V2.0 utf8\nsecond member\n");
    const Bytes data = concat({gzipMember(first), gzipMember(second), gzipMember({})});
    Bytes expected = concat({first, second});
    // Small buffers and short source reads put member boundaries and headers across refills.
    for (int32_t capacity : {1, 2, 7, 64, 32768}) {
        for (size_t maxRead : {size_t(0), size_t(3)}) {
            for (uint32_t chunk : {1u, 500u, 65536u}) {
                if (capacity < 8 && chunk == 1)
                    continue;  // correct but slow under the sanitizers
                Unzip unzip(data, capacity, maxRead);
                ASSERT_EQ(unzip.result, S_OK);
                HRESULT last = E_FAIL;
                const Bytes out = drain(unzip.stream.get(), chunk, &last);
                EXPECT_EQ(last, S_OK);
                EXPECT_TRUE(out == expected) << "capacity " << capacity << " maxRead " << maxRead << " chunk "
                                             << chunk << " got " << out.size();
                EXPECT_EQ(unzip.stream->status(), GBufferedInputStreamZ::kEnd);
            }
        }
    }
}

TEST(GBufferedInputStreamZ, BadCrcDeliversTheBytesThenFails)
{
    {
        // When the bad trailer is met before any byte of a read came out, that read fails at once:
        // nothing and S_OK would look like the end of the data.
        Bytes data = gzipOf("12345678");
        data[data.size() - 8] ^= 0x01;
        Unzip unzip(data);
        Bytes out(8);
        uint32_t got = 0;
        ASSERT_EQ(unzip.stream->Read(out.data(), 8, &got), S_OK);
        EXPECT_EQ(got, 8u);
        EXPECT_EQ(unzip.stream->Read(out.data(), 8, &got), E_FAIL);
    }
    Bytes data = gzipOf("#VRML V2.0 utf8\n");
    data[data.size() - 8] ^= 0x01;  // first byte of the stored CRC
    Unzip unzip(data);
    ASSERT_EQ(unzip.result, S_OK);
    Bytes out(256);
    uint32_t got = 0;
    EXPECT_EQ(unzip.stream->Read(out.data(), 256, &got), S_OK);
    EXPECT_EQ(textOf(Bytes(out.begin(), out.begin() + got)), "#VRML V2.0 utf8\n");
    EXPECT_EQ(unzip.stream->Read(out.data(), 256, &got), E_FAIL);
    EXPECT_EQ(got, 0u);
}

TEST(GBufferedInputStreamZ, CorruptOrTruncatedDataEndsInFailure)
{
    const Bytes text = pseudoRandomBytes(5000, 9);
    const Bytes whole = gzipMember(text);
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes corrupt = whole;
    corrupt[12] = 0xFF;  // an invalid block type inside the deflate data
    corrupt[13] ^= 0x5A;
    const Case cases[] = {
        {"corrupt deflate data", corrupt},
        {"cut inside the deflate data", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2))},
        {"cut before the trailer", Bytes(whole.begin(), whole.end() - 8)},
        {"cut inside the trailer", Bytes(whole.begin(), whole.end() - 3)},
    };
    for (const Case& c : cases) {
        Unzip unzip(c.data);
        HRESULT last = S_OK;
        const Bytes out = drain(unzip.stream.get(), 1024, &last);
        EXPECT_EQ(last, E_FAIL) << c.name;
        if (c.data.size() < whole.size()) {
            EXPECT_TRUE(out == Bytes(text.begin(), text.begin() + long(out.size()))) << c.name;
        }
    }
}

TEST(GBufferedInputStreamZ, OptionalHeaderFieldsAreSkipped)
{
    const Bytes text = bytesOf("#X3D V3.0 utf8\n");
    const Bytes fields = concat({{5, 0, 'a', 'b', 'c', 'd', 'e'},   // FEXTRA of 5 bytes
                                 bytesOf("world.x3dv"), {0},        // FNAME
                                 bytesOf("a comment"), {0},         // FCOMMENT
                                 {0x12, 0x34}});                    // FHCRC
    Unzip unzip(memberWithHeader(text, 0x04 | 0x08 | 0x10 | 0x02, fields), 16);
    ASSERT_EQ(unzip.result, S_OK);
    EXPECT_EQ(drain(unzip.stream.get(), 64), text);
}

TEST(GBufferedInputStreamZ, InvalidHeadersFailConstruction)
{
    const Bytes text = bytesOf("data");
    Bytes storedMethod = memberWithHeader(text, 0, {});
    storedMethod[2] = 7;
    const Bytes cases[] = {
        memberWithHeader(text, 0x20, {}),  // a reserved flag bit
        storedMethod,
        Bytes({0x1F, 0x8B, 8, 0, 0, 0}),   // ends inside the header
    };
    for (const Bytes& data : cases) {
        Unzip unzip(data);
        EXPECT_EQ(unzip.result, E_FAIL);
        unsigned char byte;
        uint32_t got = 0;
        EXPECT_EQ(unzip.stream->Read(&byte, 1, &got), E_FAIL);
    }
}

TEST(GBufferedInputStreamZ, DataThatIsNotGzipPassesThrough)
{
    {
        Unzip unzip(bytesOf("#VRML V2.0 utf8\nplain"));
        EXPECT_EQ(unzip.result, S_OK);
        EXPECT_TRUE(unzip.stream->isPassThrough());
        EXPECT_EQ(textOf(drain(unzip.stream.get(), 5)), "#VRML V2.0 utf8\nplain");
    }
    {
        // Bytes after the last member, from the first one that is not the magic number, come out unchanged;
        // a lone 0x1F at a buffer boundary is given back too.
        const Bytes data = concat({gzipOf("packed"), bytesOf("\x1F" "tail")});
        for (int32_t capacity : {4, 32768}) {
            Unzip unzip(data, capacity);
            EXPECT_EQ(textOf(drain(unzip.stream.get(), 3)), "packed\x1F" "tail") << capacity;
        }
    }
    {
        Unzip unzip({});
        EXPECT_EQ(unzip.result, S_OK);
        EXPECT_EQ(unzip.stream->status(), GBufferedInputStreamZ::kEnd);
        unsigned char byte;
        uint32_t got = 9;
        EXPECT_EQ(unzip.stream->Read(&byte, 1, &got), S_OK);
        EXPECT_EQ(got, 0u);
    }
}

TEST(GBufferedInputStreamZ, SourceErrorsComeBackWithTheBytesSoFar)
{
    const Bytes text = pseudoRandomBytes(20000, 4);
    const Bytes data = gzipMember(text, Z_NO_COMPRESSION);
    Unzip unzip(data, 1024);
    ASSERT_EQ(unzip.result, S_OK);
    unzip.source->failures.assign(4, S_OK);
    unzip.source->failures.push_back(HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE));
    Bytes out(20000);
    uint32_t got = 0;
    EXPECT_EQ(unzip.stream->Read(out.data(), 20000, &got), HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE));
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 20000u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + got), Bytes(text.begin(), text.begin() + got));
    EXPECT_EQ(unzip.stream->Read(out.data(), 10, &got), E_FAIL);
}

TEST(GBufferedInputStreamZ, GivenBytesStartTheInputAndCloseEndsReading)
{
    const Bytes data = gzipOf("#VRML V2.0 utf8\n");
    Ref<ScriptedSource> source(new ScriptedSource(Bytes(data.begin() + 8, data.end())));
    HRESULT hr = E_UNEXPECTED;
    auto* stream = new GBufferedInputStreamZ(source.get(), 32768, 8, data.data(), &hr);
    EXPECT_EQ(hr, S_OK);
    Bytes head(5);
    uint32_t got = 0;
    EXPECT_EQ(stream->Read(head.data(), 5, &got), S_OK);
    EXPECT_EQ(textOf(head), "#VRML");
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
    EXPECT_EQ(stream->close(), S_OK);
    EXPECT_EQ(stream->Read(head.data(), 5, &got), E_FAIL);
    stream->Release();
    EXPECT_EQ(source->refCount(), 1);
}

TEST(GBufferedInputStreamZ, OutputPastTheRatioToItsInputEndsTheRead)
{
    // 70 MiB of one byte compress about a thousand to one; the ratio is looked at from 64 MiB of output.
    const Bytes data = gzipMember(Bytes(70 << 20, ' '), 9);
    const auto readAll = [&](int32_t ratio, HRESULT& last) {
        Unzip unzip(data);
        unzip.stream->setInflationRatioLimit(ratio);
        std::vector<uint8_t> chunk(1 << 20);
        uint64_t total = 0;
        for (;;) {
            uint32_t got = 0;
            last = unzip.stream->Read(chunk.data(), uint32_t(chunk.size()), &got);
            total += got;
            if (FAILED(last) || got == 0)
                return total;
        }
    };
    HRESULT last = S_OK;
    const uint64_t refusedAfter = readAll(GBufferedInputStreamZ::kDefaultMaxRatio, last);
    EXPECT_EQ(last, GBufferedInputStreamZ::kRatioExceededResult);
    EXPECT_GT(refusedAfter, GBufferedInputStreamZ::kRatioCheckBytes);
    EXPECT_LT(refusedAfter, uint64_t(70) << 20);

    // A ratio the data stays under, or none, reads it whole.
    for (int32_t ratio : {5000, 0}) {
        EXPECT_EQ(readAll(ratio, last), uint64_t(70) << 20) << ratio;
        EXPECT_EQ(last, S_OK);
    }
}
