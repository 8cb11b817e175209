#pragma once

// The browser's world steps: loading and replacing worlds (GWorldLoader), the world clock's steps
// (GWorldClock) and frames (GFrameRenderer), each carried out by that job (GPlayerForwards.cpp). A base of
// GPlayer: callers ask the browser.

#include <cstdint>
#include <memory>

class BBox;
class GFile;
class GPlayer;
class GRenderBitmapMethod;
class GvScene;
class GvSceneInfo;
struct GViewMatrices;

class GPlayerWorldControl {
public:
    int32_t replaceWorld(GvScene* scene, GFile* file, bool startWorld, bool bindViewpoint);
    int32_t unloadWorld();
    int32_t loadScene(const wchar_t* url);
    GvSceneInfo* getSceneInfo(bool refresh);
    int32_t updateSceneInfo(int32_t mode, int32_t force);
    // The world's box from declared boxes where groups have them, without the user's avatar; not stored.
    BBox getSceneBBox();

    double setTime(double time);
    double getWorldTime();
    double tickTime();
    bool advanceFrame();

    // The active camera's matrices as the last frame took them.
    const GViewMatrices& viewMatrices() const;
    int32_t setRenderMode(int32_t code);
    bool renderToBitmap(const wchar_t* path, int32_t width, int32_t height, const wchar_t* options,
                        std::unique_ptr<GRenderBitmapMethod>* kept, bool* newFrame = nullptr);

private:
    GPlayer& player();
    const GPlayer& player() const;
};
