#pragma once
// Result codes of the beat-tracking engine and its classes, returned as 32-bit integers.

enum eTactusResult_t : int {
    kTactusNoError = 0,
    kTactusAllocationFailed = 1000001,
    kTactusNotReady = 5000002,
    kTactusInvalidArgument = 5000003,
    kTactusInvalidSampleRate = 5000004,  // 11024 Hz or less
    kTactusInvalidChannels = 5000005,    // fewer than one channel
    kTactusNoDownbeat = 9999999,
};
