#pragma once

// What layer passes and composite textures ask of the nodes that set a scene's backdrop, without knowing
// their classes: a background clears the view and draws behind the scene, a fog goes on the render state.
// The environment nodes implement them.

#include <cstdint>

class GTraversal;
class GvNode;

class GvBackdrop {
public:
    // Sets the clear colour and, unless clearOnly stops it early, draws the backdrop.
    virtual int32_t renderBackground(GTraversal& traversal, bool clearOnly) = 0;
    // The backdrop covers every direction: a pass drawing it need not clear the colour.
    virtual bool coversView() const = 0;

protected:
    ~GvBackdrop() = default;
};

class GvFogSource {
public:
    // Puts the fog on the traversal's render state and makes it the traversal's current fog.
    virtual int32_t apply(GTraversal& traversal) = 0;

protected:
    ~GvFogSource() = default;
};

// The backdrop or fog behind node (through a PROTO instance); null for other nodes and for null.
GvBackdrop* backdropOf(GvNode* node);
GvFogSource* fogOf(GvNode* node);
