#include "io/GMemoryStreams.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

using namespace streamtest;

TEST(GStreamOnByteArray, ReadsAndSeeksWithinTheCallersMemory)
{
    const char data[] = "0123456789";
    // Built on the stack as the scene loaders do: count 1, never released to 0.
    GStreamOnByteArray stream(data, 10);
    Bytes out(4);
    uint32_t got = 0;
    EXPECT_EQ(stream.Read(out.data(), 4, &got), S_OK);
    EXPECT_EQ(textOf(out), "0123");
    EXPECT_EQ(stream.Read(nullptr, 4, &got), E_INVALIDARG);
    EXPECT_EQ(stream.Read(out.data(), 0, &got), S_OK);
    EXPECT_EQ(got, 0u);

    LARGE_INTEGER move{};
    ULARGE_INTEGER at{};
    move.QuadPart = -2;
    EXPECT_EQ(stream.Seek(move, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 8u);
    EXPECT_EQ(textOf(drain(&stream, 4)), "89");
    move.QuadPart = 11;
    EXPECT_EQ(stream.Seek(move, STREAM_SEEK_SET, &at), E_FAIL);
    EXPECT_EQ(at.QuadPart, ~uint64_t(0));
    move.QuadPart = -11;
    EXPECT_EQ(stream.Seek(move, STREAM_SEEK_CUR, &at), E_FAIL);
    EXPECT_EQ(stream.Seek(move, 5, &at), E_INVALIDARG);
    EXPECT_EQ(stream.position(), 10u);

    STATSTG stat;
    std::memset(&stat, 0xAB, sizeof stat);
    EXPECT_EQ(stream.Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.type, 0u);
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    EXPECT_EQ(stream.Write("x", 1, &got), E_UNEXPECTED);

    GStreamOnByteArray empty(nullptr, 0);
    EXPECT_EQ(empty.Read(out.data(), 4, &got), E_UNEXPECTED);

    IUnknown* unknown = nullptr;
    EXPECT_EQ(stream.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(stream.Release(), 1u);
}

TEST(GStreamOnBSTR, HandsOutTheLowByteOfEachCharacter)
{
    const wchar_t text[] = {L'a', 0x20AC, 0xE9, L'z'};
    GStreamOnBSTR stream(text, 4);
    Bytes out(8);
    uint32_t got = 0;
    EXPECT_EQ(stream.Read(out.data(), 8, &got), S_OK);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes({'a', 0xAC, 0xE9, 'z'}));
    LARGE_INTEGER move{};
    move.QuadPart = 1;
    EXPECT_EQ(stream.Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream.Read(out.data(), 1, &got), S_OK);
    EXPECT_EQ(out[0], 0xAC);
    STATSTG stat{};
    stream.Stat(&stat, 0);
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);
}
