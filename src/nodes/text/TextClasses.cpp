/*
 * Keeps the run-time class entries of the text nodes in one constant table and returns it on
 * request.
 */
#include "nodes/text/TextClasses.h"

#include "nodes/text/GvFontStyle.h"
#include "nodes/text/GvText.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kTextClasses[] = {
    RT_CLASS(GvFontStyle, kNode),
    RT_CLASS(GvText, kNode),
};

}  // namespace

RTClassTable textNodeClasses()
{
    return kTextClasses;
}
