/*
 * Gives the rating cell one interface over two kinds of row. RateableFor() picks the adapter,
 * which shares ownership of its song or queue file, so the object outlives the table row if need
 * be. Both adapters ask canStore() before each write and drop the write when it says no.
 */
#include "Rateable.h"

#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "store/HVXDataSong.h"

namespace {

qint16 storedRating(std::optional<int> rating) { return qint16(rating.value_or(0)); }

class HVXDataSongRateable : public Rateable {
public:
    explicit HVXDataSongRateable(std::shared_ptr<HVXDataSong> song) : m_song(std::move(song)) {}
    std::optional<int> rating() const override { return m_song->rating(); }
    void setRating(std::optional<int> rating) override {
        if (canStore()) m_song->setRating(storedRating(rating));
    }
    bool canStore() const override { return !m_song->isDeleted(); }

private:
    std::shared_ptr<HVXDataSong> m_song;
};

class HVXAnalysisFileRateable : public Rateable {
public:
    explicit HVXAnalysisFileRateable(std::shared_ptr<HVXAnalysisFile> file)
        : m_file(std::move(file)) {}
    std::optional<int> rating() const override { return m_file->rating(); }
    void setRating(std::optional<int> rating) override {
        if (canStore()) m_file->setRating(storedRating(rating));
    }
    // The song is asked for at each call, so a queue row becomes writable once it has one.
    bool canStore() const override { return m_file->song() && !m_file->song()->isDeleted(); }

private:
    std::shared_ptr<HVXAnalysisFile> m_file;
};

}  // namespace

// A song takes precedence when the object carries both a song and a file.
std::unique_ptr<Rateable> RateableFor(const SongTableObject& object) {
    if (object.song) return std::make_unique<HVXDataSongRateable>(object.song);
    if (object.file) return std::make_unique<HVXAnalysisFileRateable>(object.file);
    return nullptr;
}
