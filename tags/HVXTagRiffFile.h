#pragma once
/*
 * TagLib's RIFF-family files (WAV, AIFF) as the back ends hold them, with what TagLib keeps to
 * itself: whether its chunk list covers the file, which chunks the file holds (and so whether a
 * save may touch it), and writing a tag chunk where it stands.
 *
 * TagLib's list ends at the first chunk it cannot read (a name that is not text, a size past the
 * end of the file) and ignores the size the form gives itself; its saves would then put their
 * chunks before the rest, over it, or outside the form. Its own
 * saves also remove the tag chunks and append them anew, moving them behind every other chunk;
 * writeChunkInPlace keeps each where it is and appends only a chunk the file did not have.
 */
#include <taglib/aifffile.h>
#include <taglib/rifffile.h>

#include <QString>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>

template <class File>
class HVXTagRiffFile : public File {
public:
    using File::File;

    bool hasChunk(const TagLib::ByteVector& name) { return firstChunk(name) >= 0; }

    // Why a save must not touch the file, or an empty string: no form header; an audio chunk
    // of size 0 with more behind it, which readers take for its samples; a chunk list other
    // readers walk otherwise than TagLib (an odd chunk without its pad byte, or with a pad byte
    // TagLib does not take for one); chunk sizes that do not add up (chunks running past the
    // size the form gives itself by more than the last chunk's pad byte, a chunk list TagLib
    // could not read to the end of the form or, when the form claims more, of the file); a
    // chunk that makes it audio of its type missing.
    QString writeRefusal(const char* type, std::initializer_list<const char*> requiredChunks,
                         const char* audioChunk) {
        constexpr long long kChunkHeaderSize = 8;
        constexpr long long kFormHeaderSize = 12;
        if (this->length() < kFormHeaderSize) {
            return QStringLiteral("it is not %1 audio (it is too short for a %2 header)")
                .arg(QLatin1String(type), QLatin1String(kBigEndian ? "FORM" : "RIFF"));
        }
        const long long formEnd = 8LL + this->riffSize();
        const long long end = chunkListEnd();
        const int audio = firstChunk(audioChunk);
        if (audio >= 0 && this->chunkDataSize(unsigned(audio)) == 0 &&
            (unsigned(audio) + 1 < this->chunkCount() ||
             std::min<long long>(formEnd, this->length()) - end >= kChunkHeaderSize)) {
            return QStringLiteral(
                       "its \"%1\" chunk claims no length and other data follows it, which "
                       "players would read as audio")
                .arg(QLatin1String(audioChunk));
        }
        if (const QString walk = padByteRefusal(); !walk.isEmpty()) {
            return walk;
        }
        if (end > formEnd + lastPadding()) {
            return QStringLiteral(
                "its chunk sizes do not add up (its chunks run past the size of the file it "
                "declares)");
        }
        if (std::min<long long>(formEnd, this->length()) - end >= kChunkHeaderSize) {
            return QStringLiteral("its chunk list is damaged (a chunk that cannot be read)");
        }
        for (const char* name : requiredChunks) {
            if (!hasChunk(name)) {
                return QStringLiteral("it is not %1 audio (no \"%2\" chunk)")
                    .arg(QLatin1String(type), QLatin1String(name));
            }
        }
        return QString();
    }

    // Why the first chunk named name is unfit for a save (shorter than minimumSize, which its
    // contents need), or an empty string.
    QString chunkRefusal(const char* name, unsigned int minimumSize) {
        const int index = firstChunk(name);
        if (index < 0) {
            return QString();
        }
        const unsigned int size = this->chunkDataSize(unsigned(index));
        if (size < minimumSize) {
            return QStringLiteral("its \"%1\" chunk is %2 bytes long, too short for its contents")
                .arg(QLatin1String(name))
                .arg(size);
        }
        return QString();
    }

    // The data of the chunk writeChunkInPlace writes with these arguments, or an empty vector.
    TagLib::ByteVector chunkInPlace(const TagLib::ByteVector& name,
                                    const TagLib::ByteVector& alsoNamed,
                                    const TagLib::ByteVector& prefix) {
        const int found = findChunk(name, alsoNamed, prefix);
        return found < 0 ? TagLib::ByteVector() : this->chunkData(unsigned(found));
    }

    // Writes data into the first chunk named name (or alsoNamed) whose data starts with prefix:
    // in place unless holds says the chunk's data already holds it (by default: equal bytes),
    // removed for empty data, appended after the last chunk when there is none.
    void writeChunkInPlace(const TagLib::ByteVector& name, const TagLib::ByteVector& alsoNamed,
                           const TagLib::ByteVector& prefix, const TagLib::ByteVector& data,
                           const std::function<bool(const TagLib::ByteVector&)>& holds = nullptr) {
        const int found = findChunk(name, alsoNamed, prefix);
        if (found < 0) {
            if (!data.isEmpty()) {
                this->setChunkData(name, data, name == "LIST");
                coverLastPadByte();
            }
        } else if (data.isEmpty()) {
            this->removeChunk(unsigned(found));
        } else {
            const TagLib::ByteVector stored = this->chunkData(unsigned(found));
            if (holds ? !holds(stored) : stored != data) this->setChunkData(unsigned(found), data);
        }
    }

private:
    // AIFF files are big-endian "FORM" files, WAV files little-endian "RIFF" files.
    static constexpr bool kBigEndian = std::is_base_of_v<TagLib::RIFF::AIFF::File, File>;

    long long lastPadding() {
        const unsigned int count = this->chunkCount();
        return count == 0 ? 0 : this->chunkPadding(count - 1);
    }

    // Why other readers would walk the chunks otherwise than TagLib, or an empty string. They
    // step over a pad byte after every chunk of odd size, whatever it holds; TagLib only over a
    // zero byte, so a chunk without its pad byte hides the chunks behind it from them, and one
    // whose pad byte is not zero ends TagLib's list.
    QString padByteRefusal() {
        for (unsigned int i = 1; i < this->chunkCount(); ++i) {
            const unsigned int size = this->chunkDataSize(i - 1);
            if ((size & 1) != 0 && this->chunkPadding(i - 1) == 0) {
                return QStringLiteral(
                           "its \"%1\" chunk is of odd size without a pad byte after it, so "
                           "other programs would not find the chunks after it")
                    .arg(nameText(i - 1));
            }
        }
        const unsigned int count = this->chunkCount();
        if (count > 0 && (this->chunkDataSize(count - 1) & 1) != 0 &&
            this->chunkPadding(count - 1) == 0 &&
            chunkListEnd() < std::min<long long>(8LL + this->riffSize(), this->length())) {
            return QStringLiteral("its \"%1\" chunk is followed by a pad byte that is not zero")
                .arg(nameText(count - 1));
        }
        return QString();
    }

    QString nameText(unsigned int i) {
        const TagLib::ByteVector name = this->chunkName(i);
        return QString::fromLatin1(name.data(), qsizetype(name.size()));
    }

    // A form whose size leaves out its last chunk's pad byte stays one byte short when TagLib
    // appends a chunk, the new chunk then ending past it: the form is made to cover its chunks.
    void coverLastPadByte() {
        const long long end = chunkListEnd();
        if (end != 8LL + this->riffSize() + 1) {
            return;
        }
        this->seek(4);
        this->writeBlock(TagLib::ByteVector::fromUInt(unsigned(end - 8), kBigEndian));
    }

    // Where the last chunk TagLib read ends (its pad byte included), or the form's header.
    long long chunkListEnd() {
        const unsigned int count = this->chunkCount();
        return count == 0 ? 12LL
                          : (long long)this->chunkOffset(count - 1) +
                                this->chunkDataSize(count - 1) + this->chunkPadding(count - 1);
    }

    int findChunk(const TagLib::ByteVector& name, const TagLib::ByteVector& alsoNamed,
                  const TagLib::ByteVector& prefix) {
        for (unsigned int i = 0; i < this->chunkCount(); ++i) {
            const TagLib::ByteVector chunk = this->chunkName(i);
            if ((chunk == name || chunk == alsoNamed) &&
                (prefix.isEmpty() || this->chunkData(i).startsWith(prefix))) {
                return int(i);
            }
        }
        return -1;
    }

    int firstChunk(const TagLib::ByteVector& name) {
        for (unsigned int i = 0; i < this->chunkCount(); ++i) {
            if (this->chunkName(i) == name) return int(i);
        }
        return -1;
    }
};
