#pragma once

// What the scene information asks of sound, movie, audio and other time-dependent media nodes.

class GvMediaControl {
public:
    virtual void stopMedia() = 0;
    virtual void setMediaOption(const wchar_t* option) = 0;
    // Sounds: whether playing has started, when the next update is due and the update itself.
    virtual bool soundStarted() const { return true; }
    virtual double nextSoundUpdateTime() const { return 0.0; }
    virtual void updateSound(double) {}

protected:
    ~GvMediaControl() = default;
};
