#pragma once
// What the song list asks of the audio player before songs leave the library. Main thread only.
#include <memory>

class HVXDataSong;

class HVXBrowserPlayer {
public:
    virtual ~HVXBrowserPlayer() = default;
    virtual std::shared_ptr<HVXDataSong> song() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void togglePlayback() = 0;
};
