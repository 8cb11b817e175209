/*
 * Alternates between growing the document's buffer and filling it. When no room is left, the
 * larger capacity is charged first and reserved only if the budget allows it; each read then takes
 * at most one piece, and the first read that returns less than asked ends the loop.
 */
#include "formats/GvXmlStreamRead.h"

#include <algorithm>

#include "base/GString.h"
#include "formats/GvExpatReader.h"
#include "io/GStreamZ.h"
#include "platform/com/IStream.h"
#include "vrml/GvParser.h"

namespace {

// Bytes read from the stream at a time.
constexpr uint32_t kReadPiece = 1 << 20;

// The line the text read so far has reached.
int32_t lineReached(const GvXmlDocument& document)
{
    return 1 + static_cast<int32_t>(std::count(document.data(), document.data() + document.size(), '\n'));
}

}  // namespace

int32_t readXmlDocument(GvParser& reader, IStream* stream, GvXmlDocument& document, int64_t& charged)
{
    STATSTG stat{};
    const uint64_t sizeHint = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0;
    for (;;) {
        size_t room = document.capacity() - document.size();
        if (room == 0) {
            // The extra byte lets the last read come back short: with a hint of 5000, 5001 bytes
            // are wanted, 5000 arrive, and the loop ends without growing again.
            const size_t wanted = document.size() == 0 && sizeHint > 0 && sizeHint < GvXmlDocument::kMostBytes
                                      ? static_cast<size_t>(sizeHint) + 1
                                      : kReadPiece;
            const size_t grown = std::min(document.grownCapacity(wanted), GvXmlDocument::kMostBytes);
            // Set before the charge and cleared only after it succeeds, so a refusal leaves the
            // line reached in the reader.
            if (!reader.memoryRefused())
                reader.line = lineReached(document);
            // Only the growth is charged: going from 1 MiB to 3 MiB charges 2 MiB.
            if (!reader.chargeMemory(static_cast<int64_t>(grown) - charged, charged))
                return -1;
            reader.line = -1;
            charged = static_cast<int64_t>(grown);
            // At kMostBytes a full document cannot grow, so grown equals its size.
            if (grown == document.size() || document.reserve(grown - document.size()) == nullptr) {
                reportSyntaxError(&reader, kGvLevelOutOfMemory, L"out of memory");
                return -1;
            }
            room = document.capacity() - document.size();
        }
        const auto asked = static_cast<uint32_t>(std::min<size_t>(room, kReadPiece));
        uint32_t count = 0;
        const HRESULT read = stream->Read(document.reserve(asked), asked, &count);
        if (read == GBufferedInputStreamZ::kRatioExceededResult) {
            if (reader.reportMessages != 0 && reader.reporter != nullptr) {
                GString position;
                position.format(L"line %3d", lineReached(document));
                reportInflationRefused(reader.reporter, position.text(), reader.sourceName, stream);
            }
            return -1;
        }
        if (FAILED(read))
            count = 0;
        // Keeps the commit within the room reserved, whatever count the stream reports.
        count = std::min(count, asked);
        document.commit(count);
        if (count < asked)
            return 0;
    }
}
