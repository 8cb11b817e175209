#pragma once
// A standard input stream over any IStream, for readers written against the standard streams.

#include "base/Array.h"
#include "platform/com/IStream.h"

#include <istream>
#include <memory>
#include <streambuf>

// Input only: the data arrives through underflow in blocks of 16384 bytes. A failing source ends the
// data like its end does.
class gstream_streambuf : public std::basic_streambuf<char> {
public:
    static constexpr int32_t kBufferSize = 16384;

    // Takes a reference on source (released on destruction).
    explicit gstream_streambuf(IStream* source);
    ~gstream_streambuf() override;
    gstream_streambuf(const gstream_streambuf&) = delete;
    gstream_streambuf& operator=(const gstream_streambuf&) = delete;

protected:
    int_type underflow() override;
    // There is no output to flush: always -1.
    int sync() override;

private:
    IStream* source_;
    Array<unsigned char> buffer_;
    uint8_t endOfSource_ = 0;
};

class gstream_istream : public std::basic_istream<char> {
public:
    explicit gstream_istream(IStream* stream);
    ~gstream_istream() override;

private:
    std::unique_ptr<gstream_streambuf> buffer_;
};
