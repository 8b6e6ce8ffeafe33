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
#include <taglib/rifffile.h>

#include <QString>
#include <algorithm>
#include <functional>
#include <initializer_list>

template <class File>
class HVXTagRiffFile : public File {
public:
    using File::File;

    bool hasChunk(const TagLib::ByteVector& name) { return firstChunk(name) >= 0; }

    // Why a save must not touch the file, or an empty string: an audio chunk of size 0 with more
    // behind it, which readers take for its samples; chunk sizes that do not add up (chunks
    // running past the size the form gives itself, a chunk list TagLib could not read to the end
    // of the form or, when the form claims more, of the file); a chunk that makes it audio of its
    // type missing.
    QString writeRefusal(const char* type, std::initializer_list<const char*> requiredChunks,
                         const char* audioChunk) {
        constexpr long long kChunkHeaderSize = 8;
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
        if (end > formEnd) {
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
            if (!data.isEmpty()) this->setChunkData(name, data, name == "LIST");
        } else if (data.isEmpty()) {
            this->removeChunk(unsigned(found));
        } else {
            const TagLib::ByteVector stored = this->chunkData(unsigned(found));
            if (holds ? !holds(stored) : stored != data) this->setChunkData(unsigned(found), data);
        }
    }

private:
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
