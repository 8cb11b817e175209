/*
 * Keeps one cluster's shapes and triangle tree in step with the shapes queued for a frame.
 * Elements enter through the queue, and the update then matches them by hash against those already
 * held, touching the tree just where a shape came or went. The tree holds raw pointers to the held
 * elements, which decides the order of removals.
 */
#include "traversal/GBspSortCache.h"

#include <utility>

#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GvTransparentGeometry.h"

GBspSortCache::~GBspSortCache()
{
    clear();
}

bool GBspSortCache::queue(std::unique_ptr<GTransparentElement>& element)
{
    if (element == nullptr)
        return false;
    // A duplicate hash leaves the first element queued and the caller's pointer untouched.
    auto [slot, inserted] = queued.try_emplace(element->hash);
    if (!inserted)
        return false;
    slot->second = std::move(element);
    return true;
}

void GBspSortCache::clear()
{
    // The tree's batches point at the elements: the tree goes first.
    tree.reset();
    current.clear();
    queued.clear();
}

void GBspSortCache::update(GGvglRenderTraversal& traversal)
{
    auto now = current.begin();
    auto incoming = queued.begin();
    // Both maps are sorted by hash, so one parallel walk suffices: with 3, 7 held and 7, 9 queued,
    // 3 is removed, 7 refreshed and 9 inserted.
    while (now != current.end() || incoming != queued.end()) {
        if (incoming == queued.end() || (now != current.end() && now->first < incoming->first)) {
            // The shape left the cluster.
            if (tree) {
                // Must precede the erase, which destroys the element the batches point at.
                tree->remove(*now->second);
                if (tree->isEmpty())
                    tree.reset();
            }
            now = current.erase(now);
        } else if (now == current.end() || incoming->first < now->first) {
            // A new shape.
            GTransparentElement& element = *incoming->second;
            GvShellTriangles triangles;
            GvTransparentGeometry* geometry = transparentGeometryOf(element.geometry.get());
            if (geometry != nullptr && geometry->shellTriangles(triangles)) {
                if (!tree)
                    tree = std::make_unique<GBspSortTree>();
                tree->insert(triangles, element);
            }
            // Moving the pointer leaves the element's address unchanged, so the new batches stay
            // valid.
            current.emplace(incoming->first, std::move(incoming->second));
            ++incoming;
        } else {
            // Unchanged: the tree stays; the lights and alpha are this frame's.
            GTransparentElement& kept = *now->second;
            GTransparentElement& fresh = *incoming->second;
            kept.lights.swap(fresh.lights);
            kept.sequenceValue = fresh.sequenceValue;
            kept.key = fresh.key;
            ++now;
            ++incoming;
        }
    }
    queued.clear();
    if (tree && tree->isEmpty())
        tree.reset();

    box.setEmpty();
    for (const auto& [hash, element] : current)
        box.extendByBox(element->worldBox);
    centre = box.isEmpty() ? Point3<float>{0.0f, 0.0f, 0.0f} : (box.minimum + box.maximum) * 0.5f;
    key = traversal.sortKeyOf(centre);
}
