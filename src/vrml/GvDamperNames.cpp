#include "vrml/GvDamperNames.h"

#include <array>

namespace {

const std::array<GAtom, 8>& damperNames()
{
    // Interned on first use; a function-local static is initialised once even when threads race.
    static const std::array<GAtom, 8> names{
        GAtom(L"ScalarDamper"),      GAtom(L"ColorDamper"),      GAtom(L"CoordinateDamper"),
        GAtom(L"OrientationDamper"), GAtom(L"PositionDamper"),   GAtom(L"PositionDamper2D"),
        GAtom(L"PositionDamper4D"),  GAtom(L"TexCoordDamper2D"),
    };
    return names;
}

}  // namespace

bool isDamperTypeName(GAtom name)
{
    for (const GAtom& damper : damperNames()) {
        if (damper == name)
            return true;
    }
    return false;
}

bool damperKindOf(GAtom name, int32_t& kind)
{
    const bool isDamper = isDamperTypeName(name);
    kind = isDamper ? 1 : 0;
    return isDamper;
}
