#pragma once

// A font drawn from a texture that holds a fixed grid of characters, row by row from the top.

struct GGridFont {
    int columns = 16;
    int rows = 16;
    int firstCharacter = 0;
    int lastCharacter = 255;
    // Glyph width as a fraction of the size.
    float widthFactor = 0.8f;
    float characterSpacing = 0.0f;
    // Top edge shift as a fraction of the glyph width.
    float slant = 0.0f;
};
