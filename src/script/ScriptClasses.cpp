#include "script/ScriptClasses.h"

#include "script/GvScript.h"
#include "vrml/GvNodeFactory.h"

namespace {

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvScript, GvClassFlags::kNode),
};

}  // namespace

RTClassTable scriptClasses()
{
    return kClasses;
}
