/*
 * Saves, loads, copies and resets the record of one song. Save and Load meet in SerializeAll,
 * which picks the member order by version number and passes the arrays on to the frame routine.
 * The same routines serve both directions, so a change in the order of the calls changes writing
 * and reading alike. Errors stay in the serializer: later steps test for them and stop, and
 * SerializeAll turns the state into one result at its end.
 */
#include "WaveformData.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/waveform/analysis/Serializer.h"

namespace HVX {

using tarvon::WaveformData;

namespace {

constexpr int kChunk = 512;
constexpr uint32_t kArrayCount = WaveformData::kFeatureArrayCount;

// Reading also needs room for `trailingBytes` after the values (the array's scale).
void Serialize(Serializer& serializer, BlockBuffer<WaveformData::FeatureFrame>& frames,
               size_t trailingBytes) {
    if (serializer.HasError()) return;
    if (!serializer.IsReading()) {
        const int size = frames.GetSize();
        if (frames.GetSize() != size) {
            serializer.SetError();
            return;
        }
        uint32_t count = static_cast<uint32_t>(size);
        HVX::Serialize(serializer, count);
        WaveformData::FeatureFrame chunk[kChunk];
        float values[kChunk];
        // Just the values are stored, not `isSet`, so they are gathered into a packed run first.
        // Runs of kChunk keep both buffers on the stack: 1000 frames go out as 512 and then 488.
        for (int start = 0; start < size && !serializer.HasError(); start += kChunk) {
            const int n = std::min(kChunk, size - start);
            // With fewer frames than asked for, the rest of `chunk` would not hold this run's
            // values, so the write ends in an error.
            if (frames.Get(chunk, start, n) != n) {
                serializer.SetError();
                return;
            }
            for (int i = 0; i < n; ++i) values[i] = chunk[i].value;
            serializer.Bytes(values, sizeof(float) * static_cast<size_t>(n));
        }
        return;
    }

    uint32_t count = 0;
    HVX::Serialize(serializer, count);
    if (serializer.HasError()) return;
    // Bound the count by the input before growing: a damaged count must not allocate.
    if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        4 * static_cast<uint64_t>(count) + trailingBytes > serializer.Remaining()) {
        serializer.SetError();
        return;
    }
    // The check above admits at most 2^31 - 1, so the cast keeps the number. Its product is taken
    // in 64 bits because 4 x count can pass 2^32. With 1000 values and a 4-byte scale, 4004 bytes
    // must remain.
    const int n = static_cast<int>(count);
    // Loading can grow an array but not shrink it: a record that already holds more frames than
    // the input is refused.
    if (frames.GetSize() > n) {
        serializer.SetError();
        return;
    }
    try {
        frames.SetSize(n);
    } catch (const std::bad_alloc&) {
        serializer.SetError();
        return;
    }
    for (int i = 0; i < n; ++i) {
        WaveformData::FeatureFrame& frame = frames.At(i);
        float value = 0.0f;
        serializer.Bytes(&value, sizeof value);
        if (serializer.HasError()) {
            // The frame that failed is marked as not set; those before it keep the values just
            // read.
            frame.isSet = false;
            return;
        }
        frame.value = value;
        frame.isSet = true;
    }
}

// The scale follows the values; its size is the `trailingBytes` that the frame routine demands
// before it grows the array.
void Serialize(Serializer& serializer, WaveformData::FeatureFrameArray& array) {
    Serialize(serializer, array.frames, sizeof array.scale);
    HVX::Serialize(serializer, array.scale);
}

void Serialize(Serializer& serializer,
               std::array<WaveformData::FeatureFrameArray, kArrayCount>& arrays) {
    uint32_t count = kArrayCount;
    HVX::Serialize(serializer, count);
    // A different count can only come from reading. The loop still runs then, but the frame
    // routine returns at once on the error.
    if (count != kArrayCount) serializer.SetError();
    for (WaveformData::FeatureFrameArray& array : arrays) Serialize(serializer, array);
}

void SerializeHopSize(Serializer& serializer, WaveformData& data) {
    uint32_t hop = static_cast<uint32_t>(data.hopSize);
    HVX::Serialize(serializer, hop);
    data.hopSize = static_cast<int32_t>(hop);
}

// Format 1 has neither totalFrames nor analyzerMode, so after Load both keep the 0 set by
// Initialize.
void SerializeMembersV1(Serializer& serializer, WaveformData& data) {
    HVX::Serialize(serializer, data.analyzerVersion);
    HVX::Serialize(serializer, data.sampleRate);
    SerializeHopSize(serializer, data);
    Serialize(serializer, data.featureArrays);
}

void SerializeMembersV2(Serializer& serializer, WaveformData& data) {
    HVX::Serialize(serializer, data.analyzerVersion);
    HVX::Serialize(serializer, data.sampleRate);
    SerializeHopSize(serializer, data);
    HVX::Serialize(serializer, data.totalFrames);
    Serialize(serializer, data.featureArrays);
    // The mode comes last and is present just for analyzer versions from 2 on. Reading can test
    // this because analyzerVersion has been read by then.
    if (data.analyzerVersion >= 2 && !serializer.HasError())
        HVX::Serialize(serializer, data.analyzerMode);
}

// Unlike in format 2, the mode stands before the arrays and does not depend on the analyzer
// version.
void SerializeMembersV3(Serializer& serializer, WaveformData& data) {
    HVX::Serialize(serializer, data.analyzerVersion);
    HVX::Serialize(serializer, data.sampleRate);
    SerializeHopSize(serializer, data);
    HVX::Serialize(serializer, data.totalFrames);
    HVX::Serialize(serializer, data.analyzerMode);
    Serialize(serializer, data.featureArrays);
}

// Writing never changes `data`; reading also reads `version`.
bool SerializeAll(Serializer& serializer, WaveformData& data, uint32_t& version) {
    HVX::Serialize(serializer, version);
    if (serializer.HasError()) return false;
    switch (version) {
        case 1:
            SerializeMembersV1(serializer, data);
            break;
        case 2:
            SerializeMembersV2(serializer, data);
            break;
        case 3:
            SerializeMembersV3(serializer, data);
            break;
        default:
            serializer.SetError();
    }
    return !serializer.HasError();
}

}  // namespace

namespace tarvon {

// SerializeAll must have a case for this number, or Save fails.
const int WaveformData::s_DataFormatVersion = 2;

// Members start from their defaults, so a copy has no linked data and empty feature tracks. The
// atomic `valid` rules out a defaulted copy.
WaveformData::WaveformData(const WaveformData& other) { *this = other; }

WaveformData& WaveformData::operator=(const WaveformData& other) {
    if (this == &other) return *this;
    analyzerVersion = other.analyzerVersion;
    sampleRate = other.sampleRate;
    hopSize = other.hopSize;
    for (int i = 0; i < kFeatureArrayCount; ++i) {
        featureArrays[i].frames = other.featureArrays[i].frames;
        featureArrays[i].scale = other.featureArrays[i].scale;
    }
    valid.store(other.valid.load());
    totalFrames = other.totalFrames;
    analyzerMode = other.analyzerMode;
    return *this;
}

void WaveformData::Initialize() {
    analyzerVersion = 2;
    sampleRate = 44100.0;
    hopSize = 1024;
    valid.store(false);
    totalFrames = 0;
    analyzerMode = 0;
}

bool WaveformData::Save(std::vector<uint8_t>& out) const {
    if (!valid.load()) return false;
    const size_t sizeOnEntry = out.size();
    size_t frames = 0;
    for (const FeatureFrameArray& array : featureArrays)
        frames += static_cast<size_t>(array.frames.GetSize());
    try {
        // Twice the 4 bytes stored per value, plus room for the header. Running out of memory here
        // returns false before anything is appended.
        out.reserve(sizeOnEntry + 512 + 8 * frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Serializer serializer(out);
    uint32_t version = static_cast<uint32_t>(s_DataFormatVersion);
    // The cast is needed because the shared routines take a mutable record for reading.
    if (SerializeAll(serializer, const_cast<WaveformData&>(*this), version)) return true;
    // No partial record is left behind.
    out.resize(sizeOnEntry);
    return false;
}

bool WaveformData::Load(const uint8_t* bytes, size_t length) {
    // Fields that the chosen format lacks keep these defaults, and `valid` is false while the
    // arrays are being filled.
    Initialize();
    if (bytes == nullptr) return false;
    Serializer serializer(bytes, length);
    uint32_t version = 0;
    const bool loaded = SerializeAll(serializer, *this, version);
    // Comes after the arrays are read. After a failure the record may hold part of the input, with
    // `valid` false.
    valid.store(loaded);
    return loaded;
}

bool WaveformData::Load(const std::vector<uint8_t>& bytes) {
    return Load(bytes.data(), bytes.size());
}

}  // namespace tarvon
}  // namespace HVX
