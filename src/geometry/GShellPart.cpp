/*
 * Owns one piece of a split shell: it releases the device buffer, takes the chain of later parts
 * down without recursion, and adds up the memory held.
 */
#include "geometry/GShellPart.h"

#include <utility>

#include "geometry/GShell.h"
#include "traversal/GRefCnt.h"
#include "traversal/GVertexBuffer.h"

RT_DEFINE_TYPE(GShellPart, RTRoot)

GShellPart::GShellPart() = default;

GShellPart::GShellPart(GShell* shell) : shell_(shell) {}

GShellPart::~GShellPart()
{
    refRelease(deviceBuffer);
    // One part at a time, so a long chain does not recurse.
    std::unique_ptr<GShellPart> rest = std::move(next);
    // Each part's successor is moved out before the part is deleted, so its destructor finds an
    // empty chain.
    while (rest) {
        std::unique_ptr<GShellPart> after = std::move(rest->next);
        rest = std::move(after);
    }
}

GShell* GShellPart::shell() const
{
    return static_cast<GShell*>(shell_.get());
}

int64_t GShellPart::storageBytes() const
{
    const auto bytes = [](const Array<int32_t>& array) {
        // Capacity is counted, so reserved but unused room is included.
        return int64_t{array.getCapacity()} * int64_t{sizeof(int32_t)};
    };
    int64_t total = bytes(vertexMap) + bytes(faces) + bytes(indices) + bytes(edges);
    if (const GShell* sub = shell())
        total += sub->storageBytes();
    return total;
}
