#pragma once

// What the render traversal asks of a texture node when a shader samples the current texture: the device
// texture the node holds. The texture node classes implement it.

class GTextureHandle;
class GvNode;

class GvDeviceTextureSource {
public:
    // The node's device texture; null while it has none that is valid.
    virtual GTextureHandle* deviceTexture() = 0;

protected:
    ~GvDeviceTextureSource() = default;
};

// The node's device-texture source, null when it is not a texture.
GvDeviceTextureSource* deviceTextureSourceOf(GvNode* node);
