/*
 * Lets code written for standard input streams read from an IStream. gstream_istream owns a
 * gstream_streambuf, and whenever the reader has used up the current block, underflow fetches the
 * next from the source into the same buffer.
 */
#include "io/GStdStream.h"

#include <new>

gstream_streambuf::gstream_streambuf(IStream* source) : source_(source)
{
    if (source_)
        source_->AddRef();
    try {
        buffer_.allocate(kBufferSize);
    } catch (const std::bad_alloc&) {
        // Without memory the stream simply has no data.
    }
}

gstream_streambuf::~gstream_streambuf()
{
    buffer_.free();
    if (source_)
        source_->Release();
}

gstream_streambuf::int_type gstream_streambuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (endOfSource_ || !source_ || buffer_.data() == nullptr)
        return traits_type::eof();
    uint32_t count = 0;
    const HRESULT hr = source_->Read(buffer_.at(0), kBufferSize, &count);
    if (FAILED(hr))
        return traits_type::eof();
    if (count > uint32_t(kBufferSize))
        count = kBufferSize;
    // A block that is not full counts as the last: after 16384 and then 100 bytes, the next call
    // answers eof without another Read.
    endOfSource_ = count < uint32_t(kBufferSize);
    if (count == 0)
        return traits_type::eof();
    char* begin = reinterpret_cast<char*>(buffer_.at(0));
    setg(begin, begin, begin + count);
    return traits_type::to_int_type(*begin);
}

int gstream_streambuf::sync()
{
    return traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()) ? -1 : 0;
}

gstream_istream::gstream_istream(IStream* stream)
    : std::basic_istream<char>(nullptr), buffer_(std::make_unique<gstream_streambuf>(stream))
{
    // The base is constructed before buffer_ exists, so it starts on null; setting the buffer here
    // also clears the bad state that null caused.
    rdbuf(buffer_.get());
}

gstream_istream::~gstream_istream()
{
    rdbuf(nullptr);
}
