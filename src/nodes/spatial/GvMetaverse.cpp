/*
 * Loads a world tile by tile as the viewer moves over a grid. Each render turns the viewer's
 * position into a cell index; a new index leads to an Inline whose url is built from the three
 * numbers, and it joins the children before they are rendered. Tiles stay among the children after
 * the viewer moves on, until clear removes them.
 */
#include "nodes/spatial/GvMetaverse.h"

#include <cmath>

#include "nodes/grouping/GvInline.h"
#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GvMetaverse, GvGroup)
GV_DEFINE_FIELD_TABLE(GvMetaverse)

namespace {

// The index along one axis; none outside [start, end) or past the 32-bit range.
bool axisIndex(float p, float start, float end, float spacing, int32_t& index)
{
    // An axis with no positive spacing is not divided and does not limit the viewer. The
    // constructor's y spacing of 0 makes the grid flat: height plays no part.
    if (!(spacing > 0.0f)) {
        index = 0;
        return true;
    }
    // Negated comparisons reject NaN here and below.
    if (!(p < end))
        return false;
    const double f = (static_cast<double>(p) - start) / spacing;
    // Tested before the cast, which would cut -0.5 to 0 and has no defined result past 32 bits.
    // With start 0, end 100 and spacing 10, a position of 25 gives 2, while -5 and 100 give no
    // index.
    if (!(f >= 0.0) || !(f < 2147483648.0))
        return false;
    index = static_cast<int32_t>(f);
    return true;
}

}  // namespace

GvMetaverse::GvMetaverse()
{
    end.setValue(Point3<float>{1.0f, 0.0f, 1.0f});
    end.setDefault(true);
    spacing.setValue(Point3<float>{1.0f, 0.0f, 1.0f});
    spacing.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"start", start, GvFieldEntry::kExposedField);
    table.addField(L"end", end, GvFieldEntry::kExposedField);
    table.addField(L"spacing", spacing, GvFieldEntry::kExposedField);
    table.addField(L"proxy", proxy, GvFieldEntry::kExposedField);
    table.addField(L"urlPrefix", urlPrefix, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
}

GvMetaverse::~GvMetaverse()
{
    clear();
}

void GvMetaverse::clear()
{
    // Children and records go together: a record left with added set would keep enterCell from
    // putting its tile back. Children not made by enterCell are removed as well.
    children.removeAll();
    cells_.clear();
    current_ = CellIndex{};
}

std::optional<GvMetaverse::CellIndex> GvMetaverse::cellOf(const Point3<float>& point) const
{
    const Point3<float>& low = start.getValue();
    const Point3<float>& high = end.getValue();
    const Point3<float>& step = spacing.getValue();
    CellIndex cell;
    if (!axisIndex(point.x, low.x, high.x, step.x, cell.x) || !axisIndex(point.y, low.y, high.y, step.y, cell.y) ||
        !axisIndex(point.z, low.z, high.z, step.z, cell.z))
        return std::nullopt;
    return cell;
}

GString GvMetaverse::cellUrl(const CellIndex& cell) const
{
    const GString name = GString::fromFormat(100, L"%d_%d_%d.wrl", cell.x, cell.y, cell.z);
    if (urlPrefix.getCount() == 0)
        return name;
    // Only the first prefix is used, and it is joined without a separator: "tiles/" and cell 2, 0,
    // 5 give "tiles/2_0_5.wrl".
    return GString::constructConcat(urlPrefix[0], name);
}

void GvMetaverse::enterCell(const CellIndex& cell)
{
    CellRecord* record = nullptr;
    for (CellRecord& known : cells_) {
        if (known.index == cell) {
            record = &known;
            break;
        }
    }
    if (record == nullptr) {
        auto* tile = new GvInline;
        CellRecord fresh{cell, GvNodeHandle(tile), false};
        tile->setBrowser(getBrowser());
        tile->url.setValue(cellUrl(cell));
        cells_.push_back(std::move(fresh));
        // Taken after the push, which may move the records to new storage.
        record = &cells_.back();
    }
    // A cell entered again finds its record with added set, so its tile is neither created nor
    // added twice.
    if (!record->added) {
        children.addUnique(record->inlineNode.get());
        children.touch();
        record->added = true;
    }
    current_ = cell;
}

int32_t GvMetaverse::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr)
        return GvGroup::doRender(traversal);
    const std::optional<CellIndex> cell = cellOf(geometry->viewerPosition());
    // Outside the grid nothing is drawn, not even tiles already loaded; they and current_ are kept
    // for the viewer's return.
    if (!cell)
        return 0;
    // The records are searched only when the viewer changes cell, not on every render.
    if (!(*cell == current_))
        enterCell(*cell);
    return GvGroup::doRender(traversal);
}
