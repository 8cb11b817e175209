#pragma once

// Reads a whole XML document from a stream into a GvXmlDocument, charging its buffer to the reader's
// world budget as it grows. The stream's size, where it tells one, sizes the buffer at once.

#include <cstdint>

class GvParser;
class GvXmlDocument;
struct IStream;

// 0 when the stream was read to its end; -1, with a located message, when the budget refused the buffer,
// memory ran out or a compressed stream inflated past its ratio. charged holds what the buffer took of
// the budget; the caller gives it back once the document is parsed (also after a failure).
int32_t readXmlDocument(GvParser& reader, IStream* stream, GvXmlDocument& document, int64_t& charged);
