#pragma once

// A background task of the render-to-bitmap method: writes the images the method queues while rendering
// goes on, until the method stops its writers.

#include <Poco/Runnable.h>

class GRenderBitmapMethod;

class FileBitmapWriter : public Poco::Runnable {
public:
    explicit FileBitmapWriter(GRenderBitmapMethod& method) : method_(method) {}
    void run() override;

private:
    GRenderBitmapMethod& method_;
};
