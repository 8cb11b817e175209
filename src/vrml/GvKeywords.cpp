#include "vrml/GvKeywords.h"

namespace {

// Made before main so that no reader thread ever builds them.
[[maybe_unused]] const GvKeywords& keywordsAtStartup = gvKeywords();

}  // namespace

const GvKeywords& gvKeywords()
{
    static const GvKeywords keywords;
    return keywords;
}
