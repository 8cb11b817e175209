#include "nodes/spatial/DrawProbe.h"

RT_DEFINE_ABSTRACT_TYPE(DrawProbe, GvNode)

std::string joinedLog(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}
