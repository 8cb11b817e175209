#include "io/GStdStream.h"

#include "io/GMemoryStreams.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace streamtest;

TEST(GStdStream, StandardReadersSeeTheWholeStream)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    Ref<ScriptedSource> source(new ScriptedSource(bytesOf(text)));
    {
        gstream_istream in(source.get());
        EXPECT_EQ(source->refCount(), 2);
        std::string line;
        int lines = 0;
        std::string last;
        while (std::getline(in, line)) {
            ++lines;
            last = line;
        }
        EXPECT_EQ(lines, 5000);
        EXPECT_EQ(last, "line 4999");
        // A block shorter than the buffer marked the end: the source is not asked again.
        const size_t asked = source->requests.size();
        in.clear();
        EXPECT_EQ(in.get(), std::char_traits<char>::eof());
        EXPECT_EQ(source->requests.size(), asked);
    }
    EXPECT_EQ(source->refCount(), 1);
}

TEST(GStdStream, AFailingSourceEndsTheData)
{
    Ref<ScriptedSource> source(new ScriptedSource(bytesOf("never seen")));
    source->failures = {E_FAIL};
    gstream_istream in(source.get());
    std::string word;
    EXPECT_FALSE(static_cast<bool>(in >> word));
    EXPECT_TRUE(in.eof());
}
