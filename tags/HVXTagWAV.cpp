/*
 * Reads and writes the tags of a WAV file through one stream, on which the TagLib file object is
 * built. Opening checks the file, binds TagLib to the stream and then reads the separate record.
 * Setters change values in memory; saving looks for reasons to refuse, rewrites the file, reads
 * the tags back, adds the record if needed and binds again. Each binding replaces the file object,
 * so tag pointers taken from the old one must not be used afterwards.
 */
#include "HVXTagWAV.h"

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>

#include "HVXTagBackEndSupport.h"
#include "HVXTagID3FrameRenders.h"
#include "HVXTagSnapshot.h"
#include "HVXTagStrings.h"
#include "HVXTagWAVFile.h"
#include "HVXTagWavChunks.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
// An empty payload stands for a file without a record and gives null. The byte array copies the
// payload, so it does not depend on the caller's vector.
std::shared_ptr<HVXTagLustrafy> recordOf(const std::vector<char>& payload) {
    if (payload.empty()) {
        return nullptr;
    }
    return HVXTagCustomProperty::propertyWithTagData<HVXTagLustrafy>(
        QByteArray(payload.data(), qsizetype(payload.size())));
}

// Parses the stream afresh on each call, which lets save compare against what the file holds at
// that moment.
std::shared_ptr<HVXTagLustrafy> readRecord(TagLib::IOStream& stream) {
    WavMetadataParser parser(stream);
    parser.ParseFile();
    return recordOf(parser.lqrcPayload());
}

// The ID3 value unless it is empty, else the INFO value.
QString preferred(const QString& id3, const QString& info) { return id3.isEmpty() ? info : id3; }
}  // namespace

HVXTagWAV::HVXTagWAV() = default;

HVXTagWAV::~HVXTagWAV() = default;

QStringList HVXTagWAV::supportedFileTypes() { return {QStringLiteral("wav")}; }

bool HVXTagWAV::canInitWithPath(const QString& path) {
    return HVXTagPathHasType(path, supportedFileTypes());
}

std::shared_ptr<HVXTagWAV> HVXTagWAV::tagAtPath(const QString& path, bool readOnly) {
    if (!HVXTagAcceptsPath(path, HVXTagLayout::WAV, __PRETTY_FUNCTION__)) {
        return nullptr;
    }
    // Uses new because std::make_shared cannot reach the private constructor.
    std::shared_ptr<HVXTagWAV> tag(new HVXTagWAV());
    return tag->open(path, readOnly) ? tag : nullptr;
}

std::shared_ptr<HVXTagLustrafy> HVXTagWAV::readLQTag(const QString& path) {
    // Opens its own read-only stream and parses only for the record, without building a TagLib
    // file or a tag object.
    const std::unique_ptr<HVXTagFileStream> stream = HVXTagFileStream::open(path, true);
    return stream ? readRecord(*stream) : nullptr;
}

bool HVXTagWAV::open(const QString& path, bool readOnly) {
    // The stream is a member because the TagLib file keeps working on it through a raw pointer for
    // as long as the tag is used.
    m_fileStream = HVXTagFileStream::open(path, readOnly);
    if (!m_fileStream || !HVXTagMayRead(*m_fileStream, HVXTagLayout::WAV, path)) {
        return false;
    }
    if (!bindFile()) {
        HVXTagLogUnreadable(path);
        return false;
    }
    if (!m_v2Tag) {
        HVXLog(QStringLiteral("%1: no WAV tag found in '%2'")
                   .arg(QLatin1String(__PRETTY_FUNCTION__), path));
        return false;
    }
    m_lqTag = readRecord(*m_fileStream);
    setPath(path);
    return true;
}

// The tag pointer belongs to the file object, so it is cleared before that object is destroyed. On
// failure both stay null, the state that save and the INFO accessors test for.
bool HVXTagWAV::bindFile() {
    m_v2Tag = nullptr;
    m_wavfile.reset();
    // TagLib reads the chunk list from the stream's position.
    m_fileStream->seek(0);
    auto file = std::make_unique<TagLib::RIFF::WAV::HVXFile>(m_fileStream.get(), false);
    if (!file->isValid()) {
        return false;
    }
    m_wavfile = std::move(file);
    m_v2Tag = m_wavfile->ID3v2Tag();
    readID3v2Contents(m_wavfile->id3Chunk());
    // The baseline for save's test of whether the ID3 frames changed. It is taken after the
    // contents are read, so whatever that step does to the tag does not count as an edit.
    m_id3AsRead = HVXTagID3FrameRenders(m_v2Tag);
    return true;
}

QString HVXTagWAV::writeRefusal(const TagLib::ByteVector& original) {
    // The smallest format chunk: the PCM fields up to the bits per sample.
    constexpr unsigned int kFormatSize = 16;
    // The first four bytes name the container form, so the 64-bit forms are turned away before the
    // chunk checks. The first reason found is returned, and the ID3 preparation runs only when the
    // chunk checks raise none.
    m_fileStream->seek(0);
    const TagLib::ByteVector form = m_fileStream->readBlock(4);
    if (form == "RF64" || form == "BW64") {
        return QStringLiteral("it is an RF64 file, a WAV format that cannot be tagged");
    }
    QString refusal = m_wavfile->writeRefusal("WAV", {"fmt ", "data"}, "data");
    if (refusal.isEmpty()) {
        refusal = m_wavfile->chunkRefusal("fmt ", kFormatSize);
    }
    return refusal.isEmpty() ? prepareID3Write(original) : refusal;
}

QString HVXTagWAV::readBackFault(const TagLib::ByteVector& original) {
    m_fileStream->seek(0);
    // A second file object parses the bytes just written, so the comparison does not rely on the
    // chunk list or values held by m_wavfile. Both INFO lists are compared in rendered form.
    TagLib::RIFF::WAV::HVXFile check(m_fileStream.get(), false);
    if (!check.isValid()) {
        return QStringLiteral("the saved file could not be read back");
    }
    if (const QString fault = id3ReadBackFault(check.id3Chunk(), original); !fault.isEmpty()) {
        return fault;
    }
    if (check.InfoTag()->render() != m_wavfile->InfoTag()->render()) {
        // The mismatch is logged only when no write has failed, since a failed write would already
        // account for it; the caller gets the same fault either way.
        if (!m_fileStream->writeFailed()) {
            HVXLog(QStringLiteral("HVXTag: the INFO list of '%1' does not read back as written")
                       .arg(path()));
        }
        return QStringLiteral("the saved file did not read back with the new tag");
    }
    return QString();
}

bool HVXTagWAV::readOnly() { return m_wavfile && m_wavfile->readOnly(); }

bool HVXTagWAV::hasID3v2Tag() {
    // Looks for either spelling of the chunk name in the file object's chunk list, so setting a
    // title in memory does not change the answer.
    return m_wavfile && (m_wavfile->hasChunk("ID3 ") || m_wavfile->hasChunk("id3 "));
}

// INFO list.

QString HVXTagWAV::infoTitle() const {
    return m_wavfile ? HVXStringWithTagLibString(m_wavfile->InfoTag()->title()) : QString();
}
void HVXTagWAV::setInfoTitle(const QString& title) {
    if (m_wavfile) {
        m_wavfile->InfoTag()->setTitle(HVXTagLibString(title));
    }
}
QString HVXTagWAV::infoArtist() const {
    return m_wavfile ? HVXStringWithTagLibString(m_wavfile->InfoTag()->artist()) : QString();
}
void HVXTagWAV::setInfoArtist(const QString& artist) {
    if (m_wavfile) {
        m_wavfile->InfoTag()->setArtist(HVXTagLibString(artist));
    }
}
QString HVXTagWAV::infoAlbum() const {
    return m_wavfile ? HVXStringWithTagLibString(m_wavfile->InfoTag()->album()) : QString();
}
void HVXTagWAV::setInfoAlbum(const QString& album) {
    if (m_wavfile) {
        m_wavfile->InfoTag()->setAlbum(HVXTagLibString(album));
    }
}
QString HVXTagWAV::infoGenre() const {
    return m_wavfile ? HVXStringWithTagLibString(m_wavfile->InfoTag()->genre()) : QString();
}
void HVXTagWAV::setInfoGenre(const QString& genre) {
    if (m_wavfile) {
        m_wavfile->InfoTag()->setGenre(HVXTagLibString(genre));
    }
}
QString HVXTagWAV::infoComment() const {
    return m_wavfile ? HVXStringWithTagLibString(m_wavfile->InfoTag()->comment()) : QString();
}
void HVXTagWAV::setInfoComment(const QString& comment) {
    if (m_wavfile) {
        m_wavfile->InfoTag()->setComment(HVXTagLibString(comment));
    }
}
// Zero stands for no year, both without a file and in TagLib's own tag.
qint64 HVXTagWAV::infoYear() const { return m_wavfile ? m_wavfile->InfoTag()->year() : 0; }
void HVXTagWAV::setInfoYear(qint64 year) {
    if (m_wavfile) {
        m_wavfile->InfoTag()->setYear(static_cast<unsigned int>(year));
    }
}

// Fields: ID3 first, INFO as the fallback; writes go to the ID3 chunk, and to the INFO list unless
// the file is tagged by an ID3 chunk alone: a new INFO list would hide the chunk's other values
// from readers that show the INFO list alone when there is one.

bool HVXTagWAV::writesInfoFields() {
    // True for a file with no ID3 chunk, even if it has no INFO list either, and for a file with
    // both; false for an ID3 chunk alone. As this depends on chunks and not on values in memory, a
    // series of setters before a save all get the same answer.
    return m_wavfile && (!hasID3v2Tag() || !m_wavfile->infoList().isEmpty());
}

// The fallback is decided field by field, so the title may come from ID3 and the artist from INFO.
// This is why the setters write both: clearing only the ID3 title would bring the old INFO title
// back.
QString HVXTagWAV::title() { return preferred(HVXTagID3::title(), infoTitle()); }
void HVXTagWAV::setTitle(const QString& title) {
    HVXTagID3::setTitle(title);
    if (writesInfoFields()) setInfoTitle(title);
}
QString HVXTagWAV::artist() { return preferred(HVXTagID3::artist(), infoArtist()); }
void HVXTagWAV::setArtist(const QString& artist) {
    HVXTagID3::setArtist(artist);
    if (writesInfoFields()) setInfoArtist(artist);
}
QString HVXTagWAV::album() { return preferred(HVXTagID3::album(), infoAlbum()); }
void HVXTagWAV::setAlbum(const QString& album) {
    HVXTagID3::setAlbum(album);
    if (writesInfoFields()) setInfoAlbum(album);
}
QString HVXTagWAV::genre() { return preferred(HVXTagID3::genre(), infoGenre()); }
void HVXTagWAV::setGenre(const QString& genre) {
    HVXTagID3::setGenre(genre);
    if (writesInfoFields()) setInfoGenre(genre);
}
QString HVXTagWAV::comment() { return preferred(HVXTagID3::comment(), infoComment()); }
void HVXTagWAV::setComment(const QString& comment) {
    HVXTagID3::setComment(comment);
    if (writesInfoFields()) setInfoComment(comment);
}
// Zero takes the place of the empty string as the sign that ID3 has no value.
qint64 HVXTagWAV::year() {
    const qint64 year = HVXTagID3::year();
    return year != 0 ? year : infoYear();
}
void HVXTagWAV::setYear(qint64 year) {
    HVXTagID3::setYear(year);
    if (writesInfoFields()) setInfoYear(year);
}

bool HVXTagWAV::save(HVXError* error) {
    if (!HVXTag::save(error)) {
        return false;
    }
    // The file object can be null here after an earlier save whose final binding failed; such a
    // tag can no longer be saved.
    if (!m_fileStream || !m_wavfile || !m_v2Tag) {
        setSaveError(error);
        return false;
    }
    // Fetched before anything is written: the same bytes serve the refusal check, the rewrite and
    // the read-back check.
    const TagLib::ByteVector original = m_wavfile->id3Chunk();
    // With unchanged frames the stored chunk is written back byte for byte instead of being
    // rendered again.
    const bool id3Unchanged = HVXTagID3FrameRenders(m_v2Tag) == m_id3AsRead;
    if (const QString refusal = writeRefusal(original); !refusal.isEmpty()) {
        return refuseSave(refusal, error);
    }
    // The record's payload, unless the file holds that record already.
    QByteArray payload = m_lqTag ? m_lqTag->tagData() : QByteArray();
    // A null payload makes the rewrite skip the record step. A tag without a record gives one too,
    // so an existing record chunk is then left as it is.
    if (const auto stored = readRecord(*m_fileStream); stored && stored->tagData() == payload) {
        payload = QByteArray();
    }
    QString fault;
    // Returning false at any step discards the copy. The record goes in last, because inserting it
    // moves chunks that TagLib's list still places at their old positions; the read-back therefore
    // covers the ID3 and INFO data, not the record.
    const bool saved = m_fileStream->rewrite([&] {
        if (!m_wavfile->saveTagsInPlace(id3Unchanged ? original : renderID3v2(original))) {
            return false;
        }
        // Kept outside the lambda so that the reason is still there for the error report after the
        // rewrite has been abandoned.
        fault = readBackFault(original);
        if (!fault.isEmpty()) {
            return false;
        }
        if (payload.isNull()) {
            return true;
        }
        WavLustrafyTagInserter inserter(*m_fileStream);
        if (!inserter.insert(std::vector<char>(payload.begin(), payload.end()))) {
            HVXLog(QStringLiteral("HVXTag: could not write the LQRC record into '%1'").arg(path()));
            return false;
        }
        return true;
    });
    if (!saved) {
        // TagLib's chunk list may describe the discarded copy: read the file again, keeping the
        // unsaved values.
        HVXTagSnapshot snapshot;
        // The snapshot must come before the binding, which destroys the tags it copies from.
        // Binding also resets the ID3 baseline to the file's frames, and the unsaved values are
        // restored after that, so the next save still sees them as changes.
        snapshot.keepID3v2(m_v2Tag);
        if (m_wavfile) {
            snapshot.keepInfo(m_wavfile->InfoTag());
        }
        if (bindFile()) {
            snapshot.restoreID3v2(m_v2Tag);
            snapshot.restoreInfo(m_wavfile->InfoTag());
        }
        setSaveError(error, fault);
        return false;
    }
    // The record writer moved chunks behind TagLib's back: read the new file's layout.
    if (!bindFile()) {
        HVXLog(QStringLiteral("HVXTag: could not read '%1' again after saving").arg(path()));
    }
    return true;
}
