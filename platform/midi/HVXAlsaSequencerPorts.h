#pragma once
/*
 * The MIDI clients and ports of the ALSA sequencer, through one sequencer client of our own kept
 * open, which the sequencer's announcement port tells of every client or port that comes, goes
 * or changes. Our own clients, the system's and "Midi Through" are left out. Until the sequencer
 * exists (no device, module not loaded), each wait ends after kRetryInterval to look again.
 */
#include <atomic>
#include <chrono>

#include "HVXMIDIPortSource.h"

typedef struct _snd_seq snd_seq_t;

class HVXAlsaSequencerPorts : public HVXMIDIPortSource {
public:
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

    HVXAlsaSequencerPorts();
    ~HVXAlsaSequencerPorts() override;
    HVXAlsaSequencerPorts(const HVXAlsaSequencerPorts&) = delete;
    HVXAlsaSequencerPorts& operator=(const HVXAlsaSequencerPorts&) = delete;

    std::vector<HVXMIDIClientPorts> clients() override;
    bool waitForChange() override;
    void stop() override;

private:
    // Opens our client and subscribes it to the announcements, once the sequencer exists.
    bool open();
    // Reads the waiting announcements; true when one told of a change of clients or ports.
    bool readAnnouncements();

    snd_seq_t* m_sequencer = nullptr;
    int m_ownClient = -1;
    bool m_announced = false;
    // Written by stop() to end a wait.
    int m_wake = -1;
    std::atomic<bool> m_stopped{false};
};
