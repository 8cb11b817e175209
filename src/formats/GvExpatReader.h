#pragma once

// Runs expat over a whole document held in expat's own buffer, so the text is parsed where it was read and
// never copied. The document goes to expat in one call: fed in small pieces, expat scans an unfinished token
// again from its start with each piece, which makes long attribute values quadratic. The white space of long
// plain attribute values is masked before the parse and the values normalised when their element is
// reported, so expat copies them whole instead of token by token. Namespaces are processed; external
// entities are refused; errors are thrown as SAXParseException, placed in the document as read.

#include <cstddef>
#include <memory>
#include <string_view>

struct XML_ParserStruct;
class GvXmlValueMasks;

// One element's attributes as expat holds them, valid while the element's start is handled. Names come as
// "uri\tlocal\tprefix" for prefixed attributes and as the plain name otherwise; values are UTF-8.
class GvXmlAttributes {
public:
    explicit GvXmlAttributes(const char** pairs);

    int count() const { return count_; }
    std::string_view localName(int i) const;
    // True for the attributes of the "xml" prefix ("xml:lang", "xml:space").
    bool hasXmlPrefix(int i) const;
    std::string_view value(int i) const { return pairs_[2 * i + 1]; }
    // The value (zero-terminated) of the unprefixed attribute of that name; null when there is none.
    const char* find(std::string_view name) const;

private:
    const char** pairs_;
    int count_ = 0;
};

// What the document reports, in document order. Text arrives in pieces; the views last for the call.
class GvXmlContentHandler {
public:
    virtual void startDocument() = 0;
    virtual void endDocument() = 0;
    virtual void startElement(std::string_view localName, const GvXmlAttributes& attributes) = 0;
    virtual void endElement() = 0;
    virtual void characters(std::string_view text) = 0;
    virtual void startCDATA() = 0;
    virtual void endCDATA() = 0;

protected:
    ~GvXmlContentHandler() = default;
};

// A document read into the parser's buffer, then parsed in one call.
class GvXmlDocument {
public:
    // The most a document may hold: expat takes lengths as int and doubles its buffer past them.
    static constexpr size_t kMostBytes = size_t{1} << 30;

    GvXmlDocument();
    ~GvXmlDocument();
    GvXmlDocument(const GvXmlDocument&) = delete;
    GvXmlDocument& operator=(const GvXmlDocument&) = delete;

    // The capacity reserving n more bytes would give: twice the current at least.
    size_t grownCapacity(size_t n) const;
    // Space for at least n bytes after the text held; null past kMostBytes or when memory runs out.
    char* reserve(size_t n);
    // n bytes written at reserve's pointer join the text.
    void commit(size_t n) { size_ += n; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }

    // Parses the text held; once only.
    void parse(GvXmlContentHandler& content);
    // While parse runs: the line (from 1) of the event being reported, in the text as read; else -1.
    int currentLine() const;
    // Called by the content handler while parse runs: nothing more is reported, and parse returns without
    // ending the document.
    void stop();

private:
    struct ParserFree {
        void operator()(XML_ParserStruct* parser) const;
    };
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
    const GvXmlValueMasks* parsing_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
