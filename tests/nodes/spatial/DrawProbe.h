#pragma once

// A node that logs each draw by name, with "+" when its box (centre, size) was in view and "-" when culled.

#include <string>
#include <utility>
#include <vector>

#include "traversal/GRenderTraversal.h"
#include "vrml/GvNode.h"

class DrawProbe : public GvNode {
    RT_DECLARE_TYPE(DrawProbe);

    DrawProbe(std::string name, std::vector<std::string>* log, Point3<float> centre = {0, 0, 0},
              Point3<float> size = {-1, -1, -1})
        : name_(std::move(name)), log_(log), centre_(centre), size_(size)
    {
    }

    int32_t doRender(GTraversal& traversal) override
    {
        std::string entry = name_;
        if (auto* render = rtCast<GRenderTraversal>(&traversal); render != nullptr && size_.x >= 0.0f)
            entry += render->isCenterSizeBoxVisible(centre_, size_, false) ? "+" : "-";
        log_->push_back(entry);
        return answer;
    }

    int32_t answer = 0;

private:
    std::string name_;
    std::vector<std::string>* log_;
    Point3<float> centre_;
    Point3<float> size_;
};

// The log as one line, entries separated by spaces.
std::string joinedLog(const std::vector<std::string>& names);
