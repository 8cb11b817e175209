/*
 * Lists GvParticles as a plain node in a compile-time table that the accessor function hands out.
 */
#include "nodes/particlesystems/ParticleSystemsClasses.h"

#include "nodes/particlesystems/GvParticles.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvParticles, kNode),
};

}  // namespace

RTClassTable particleSystemsNodeClasses()
{
    return kClasses;
}
