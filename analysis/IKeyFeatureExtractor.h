#pragma once
/*
 * IKeyFeatureExtractor: the interface of the key feature extractor. PCM goes in through AddAudio;
 * Finished ends the stream; the results are 88-value pitch feature vectors (index k = semitones
 * above A0, 27.5 Hz) for the whole stream or for time ranges in seconds.
 */
#include <cstdint>
#include <vector>

// An 8-bit image: rows one after another, row 0 at the top.
struct KeyAnalyzerImage {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int bitsPerPixel = 0;

    void Create(int imageWidth, int imageHeight, int imageBitsPerPixel);
};

class IKeyFeatureExtractor {
public:
    struct Features {
        // Processed feature vector: 88 values summing to 0.9, or empty.
        std::vector<double> features;
        // The unprocessed sums the processed vector was made from.
        std::vector<double> rawFeatures;
        // Tuning reference pitch in Hz.
        double pitch = 440.0;
    };

    virtual int GetAlgorithmVersion() = 0;
    virtual ~IKeyFeatureExtractor() = default;
    virtual void AddAudio(const float* samples, int channels, int frames) = 0;
    virtual void AddAudio(const short* samples, int channels, int frames) = 0;
    virtual void Finished() = 0;
    virtual bool GetResults(Features& out) = 0;
    virtual bool GetResultsForTimeRange(Features& out, double startTime, double endTime,
                                        bool harmonicityMode) = 0;
    virtual double GetRealtimeBufferEnd() = 0;
    virtual bool GetRealtimeResultsForTimeRange(Features& out, double startTime, double endTime,
                                                bool harmonicityMode) = 0;
    // Not provided by the extractor: both answer an empty vector.
    virtual std::vector<float> GetImage(double, double, int, bool, bool) { return {}; }
    virtual std::vector<float> Synthesize(double, double, int, bool) { return {}; }
    virtual void GetRealtimeImage(KeyAnalyzerImage& image, double startTime, double endTime, int,
                                  bool, bool) = 0;
    virtual double GetLoudness() = 0;
    virtual void ProcessFeatures(const std::vector<double>& in, std::vector<double>& out) = 0;
    // Called with each new frame salience vector (88 values).
    virtual void UpdateBitmap(float* frameSaliences) = 0;
};
