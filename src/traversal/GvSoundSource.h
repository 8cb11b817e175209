#pragma once

// A node that is no audio node itself yet lends a Sound node, whose source it is, an audio clip that plays
// its sound track (a movie texture). The Sound plays the lent clip as it plays its own clips.

class GvNode;

class GvSoundSource {
public:
    // The clip in step with the node's own time window; null while the node has no sound to lend.
    virtual GvNode* soundClip() = 0;

protected:
    ~GvSoundSource() = default;
};
