#include "geometry/GShellPart.h"

#include <utility>

#include "geometry/GShell.h"

RT_DEFINE_TYPE(GShellPart, RTRoot)

GShellPart::GShellPart() = default;

GShellPart::GShellPart(GShell* shell) : shell_(shell) {}

GShellPart::~GShellPart()
{
    // One part at a time, so a long chain does not recurse.
    std::unique_ptr<GShellPart> rest = std::move(next);
    while (rest) {
        std::unique_ptr<GShellPart> after = std::move(rest->next);
        rest = std::move(after);
    }
}

GShell* GShellPart::shell() const
{
    return static_cast<GShell*>(shell_.get());
}
