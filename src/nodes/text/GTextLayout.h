#pragma once

// How Text lays its strings out: set from the defaults, then by the font style and the node's fields.

struct GTextLayout {
    // Wrap width and height limit of the quadrilateral builds; 0 or below: no limit.
    float wrapWidth = -1.0f;
    float heightLimit = -1.0f;
    float xDirection = 1.0f;   // 1 or -1
    float yDirection = -1.0f;  // -1 top to bottom, else 1
    float size = 1.0f;
    // Extra advance as a fraction of the glyph width.
    float characterSpacing = 1.0f;
    float lineSpacing = 1.0f;
    // -1 begin, 0 middle, 1 end.
    int major = -1;
    // -2 first, -1 begin, 0 middle, 1 end; kept, no layout reads it.
    int minor = -1;
    bool wrap = false;
};
