#pragma once

// The browser's world as the navigation controller sees it: clock, avatar, collision, ground and pick
// queries, the world's box and matrices, the on-ground output and the session's own clipboard text.

#include <string>

#include "navigation/INavigationWorld.h"

class GPlayer;

class GPlayerNavigationWorld final : public INavigationWorld {
public:
    explicit GPlayerNavigationWorld(GPlayer& player) : player_(player) {}

    double worldTime() override;
    float collisionRadius() const override;
    float avatarHeight() const override;
    float stepHeight() const override;
    bool collisionQuery(GShell& probe, Point3<float>& normal) override;
    bool collisionSweep(int32_t kind, GShell& probe, const Point3<float>& start, const Point3<float>& end,
                        Point3<float>& touch, Point3<float>& normal) override;
    int32_t findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal) override;
    bool pickPoint(float x, float y, Point3<float>& hit) override;
    // The "groundContact" output, sent when it changes.
    void setOnGround(bool on) override;
    void report(const wchar_t* text) override;
    BBox sceneBox() override;
    Matrix viewpointMatrix() override;
    Point3<float> worldToScreen(const Point3<float>& point) override;
    Point3<float> screenToWorld(const Point3<float>& point) override;
    bool pickRay(float x, float y, Point3<float>& nearPoint, Point3<float>& farPoint) override;
    // Kept in the session: the machine's clipboard is shared by every session and never written.
    bool setClipboardText(const std::string& text) override;
    const std::string& clipboardText() const { return clipboard_; }

private:
    GPlayer& player_;
    std::string clipboard_;
};
