#pragma once

// Lines of text from a stream, for the line-oriented mesh readers: each line without its end ("\n", "\r\n" or
// "\r"), read through one reused buffer. A line longer than the limit is cut there and the rest of it skipped.
// Number and word scanners read the "C" form whatever the locale.

#include <cstdint>
#include <string>
#include <string_view>

struct IStream;

class GvLineReader {
public:
    static constexpr size_t kChunkBytes = 65536;
    static constexpr size_t kDefaultLineLimit = 1 << 20;

    // The stream is not owned and must outlive the reader; prefix holds bytes already taken from its front.
    explicit GvLineReader(IStream* stream, std::string_view prefix = {}, size_t lineLimit = kDefaultLineLimit);

    // The next line into line (valid until the next call); false at the end or on a read error.
    bool next(std::string_view& line);
    // Whether the last line was cut at the limit.
    bool lastLineCut() const { return cut_; }
    // Whether the stream failed (rather than ended).
    bool failed() const { return failed_; }

    // Skips blanks (space, tab) at the front of text.
    static void skipBlanks(std::string_view& text);
    // The next blank-delimited word, taken off text; empty at the end.
    static std::string_view nextWord(std::string_view& text);
    // A number at the front of text (blanks and a '+' before it allowed), taken off text; false, text
    // untouched, when none is there.
    static bool nextFloat(std::string_view& text, float& value);
    static bool nextInt(std::string_view& text, int32_t& value);

private:
    bool fill();

    IStream* stream_;
    size_t lineLimit_;
    std::string chunk_;
    size_t position_ = 0;
    size_t length_ = 0;
    std::string line_;
    bool ended_ = false;
    bool failed_ = false;
    bool cut_ = false;
    // A '\r' ended the last line: a '\n' right after it belongs to that line end.
    bool pendingCr_ = false;
};
