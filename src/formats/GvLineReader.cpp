/*
 * Splits a byte stream into lines, one chunk at a time. next scans the current chunk for a line
 * end, collects the pieces in line_ and calls fill when the chunk is used up, so a line may span
 * many chunks. The constructor places the prefix in the chunk as if it had just been read. The
 * static scanners then take words and numbers off the front of a line's view.
 */
#include "formats/GvLineReader.h"

#include <charconv>

#include "platform/com/IStream.h"

GvLineReader::GvLineReader(IStream* stream, std::string_view prefix, size_t lineLimit)
    : stream_(stream), lineLimit_(lineLimit)
{
    chunk_.resize(prefix.size() > kChunkBytes ? prefix.size() : kChunkBytes);
    prefix.copy(chunk_.data(), prefix.size());
    length_ = prefix.size();
}

bool GvLineReader::fill()
{
    // The end is remembered, so the stream is not read again after it ended or failed. A null
    // stream yields the prefix alone.
    if (ended_ || stream_ == nullptr)
        return false;
    uint32_t read = 0;
    const HRESULT result = stream_->Read(chunk_.data(), static_cast<uint32_t>(chunk_.size()), &read);
    if (FAILED(result))
        failed_ = true;
    if (FAILED(result) || read == 0) {
        ended_ = true;
        return false;
    }
    position_ = 0;
    length_ = read;
    return true;
}

bool GvLineReader::next(std::string_view& line)
{
    line_.clear();
    cut_ = false;
    bool any = false;
    for (;;) {
        if (position_ >= length_ && !fill()) {
            line = line_;
            // A last line without a line end is still returned, also when a read error cut it
            // short. After a closing "\n" nothing was collected, so no extra empty line appears.
            return any;
        }
        // The "\n" of a "\r\n" may open the next chunk, so the check waits until a byte is there.
        if (pendingCr_) {
            pendingCr_ = false;
            if (chunk_[position_] == '\n') {
                ++position_;
                continue;
            }
        }
        any = true;
        const char* begin = chunk_.data() + position_;
        size_t n = 0;
        const size_t available = length_ - position_;
        while (n < available && begin[n] != '\n' && begin[n] != '\r')
            ++n;
        // With a limit of 10 and 8 characters held, a piece of 5 adds 2 and marks the line cut;
        // all 5 are still consumed.
        const size_t room = line_.size() < lineLimit_ ? lineLimit_ - line_.size() : 0;
        if (n > room)
            cut_ = true;
        line_.append(begin, n < room ? n : room);
        position_ += n;
        if (n < available) {
            pendingCr_ = chunk_[position_] == '\r';
            ++position_;
            line = line_;
            return true;
        }
    }
}

void GvLineReader::skipBlanks(std::string_view& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    text.remove_prefix(i);
}

std::string_view GvLineReader::nextWord(std::string_view& text)
{
    skipBlanks(text);
    size_t n = 0;
    while (n < text.size() && text[n] != ' ' && text[n] != '\t')
        ++n;
    const std::string_view word = text.substr(0, n);
    text.remove_prefix(n);
    return word;
}

namespace {

template <class T>
bool nextNumber(std::string_view& text, T& value)
{
    std::string_view rest = text;
    GvLineReader::skipBlanks(rest);
    // std::from_chars does not accept a leading '+'.
    if (!rest.empty() && rest.front() == '+')
        rest.remove_prefix(1);
    const char* end = rest.data() + rest.size();
    const std::from_chars_result read = std::from_chars(rest.data(), end, value);
    // A number out of the type's range fails here too. On success the rest stays in text: "1/2/3"
    // read as an integer gives 1 and leaves "/2/3".
    if (read.ec != std::errc())
        return false;
    text = std::string_view(read.ptr, static_cast<size_t>(end - read.ptr));
    return true;
}

}  // namespace

bool GvLineReader::nextFloat(std::string_view& text, float& value)
{
    return nextNumber(text, value);
}

bool GvLineReader::nextInt(std::string_view& text, int32_t& value)
{
    return nextNumber(text, value);
}
