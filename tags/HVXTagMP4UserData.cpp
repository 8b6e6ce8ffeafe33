#include "HVXTagMP4UserData.h"

#include <taglib/mp4item.h>

#include <QStringDecoder>
#include <optional>
#include <vector>

#include "HVXTagMP4ItemList.h"
#include "HVXTagStrings.h"

namespace {
constexpr unsigned int kAtomHeaderSize = 8;
// The language of the texts written: "und" packed as three 5-bit letters; codes from 0x400 on
// are such languages, whose texts are UTF-8, lower ones Macintosh languages.
constexpr unsigned short kUndeterminedLanguage = 0x55C4;
constexpr unsigned short kFirstPackedLanguage = 0x400;

// The QuickTime text atoms the back end reads as items: '©' and these names.
bool isTextAtom(const TagLib::ByteVector& name) {
    if (name.size() != 4 || name[0] != '\xa9') return false;
    for (const char* text : {"nam", "ART", "alb", "cmt", "gen", "grp", "day"}) {
        if (name.mid(1) == text) return true;
    }
    return false;
}

// The movie's user data boxes, in file order.
std::vector<TagLib::MP4::Atom*> userDataBoxes(TagLib::MP4::Atoms& atoms) {
    std::vector<TagLib::MP4::Atom*> boxes;
    if (TagLib::MP4::Atom* const movie = atoms.find("moov")) {
        for (TagLib::MP4::Atom* child : movie->children) {
            if (child->name == "udta") boxes.push_back(child);
        }
    }
    return boxes;
}

// The atom's body (after its 8- or 16-byte header).
TagLib::ByteVector bodyOf(TagLib::MP4::File& file, const TagLib::MP4::Atom& atom) {
    file.seek(atom.offset);
    const long header = file.readBlock(4).toUInt(0U, true) == 1 ? 16 : long(kAtomHeaderSize);
    if (atom.length < header) return TagLib::ByteVector();
    file.seek(atom.offset + header);
    return file.readBlock(atom.length - header);
}

QString macintoshText(const QByteArray& bytes) {
    QStringDecoder decoder("macintosh");
    return decoder.isValid() ? decoder.decode(bytes) : HVXStringWithLegacyText(bytes);
}

// The first text of a QuickTime text atom's body; an iTunes-style "data" atom is read too.
std::optional<QString> textOf(const TagLib::ByteVector& body) {
    constexpr unsigned int kDataHeaderSize = 16;
    if (body.size() >= kDataHeaderSize && body.mid(4, 4) == "data") {
        const unsigned int size = body.toUInt(0U, true);
        if (size < kDataHeaderSize || size > body.size()) return std::nullopt;
        const TagLib::ByteVector text = body.mid(kDataHeaderSize, size - kDataHeaderSize);
        return HVXStringWithLegacyText(QByteArray(text.data(), qsizetype(text.size())));
    }
    if (body.size() < 4) return std::nullopt;
    const unsigned int size = body.toUShort(0U, true);
    const unsigned short language = body.toUShort(2U, true);
    if (size > body.size() - 4) return std::nullopt;
    const QByteArray text(body.data() + 4, qsizetype(size));
    return language < kFirstPackedLanguage ? macintoshText(text) : HVXStringWithLegacyText(text);
}

QByteArray keyOf(const TagLib::ByteVector& name) { return QByteArray(name.data(), 4); }

TagLib::String itemName(const TagLib::ByteVector& name) {
    return TagLib::String(keyOf(name).toStdString(), TagLib::String::Latin1);
}

// The texts of an item's "data" atoms, all declared UTF-8, when one of them is 8-bit text, which
// TagLib reads as empty; nothing for any other item.
std::optional<TagLib::StringList> eightBitTexts(const TagLib::ByteVector& item) {
    constexpr unsigned int kDataHeaderSize = 16;
    constexpr unsigned int kUTF8 = 1;
    TagLib::StringList texts;
    bool eightBit = false;
    for (unsigned int at = 0; item.size() - at >= kDataHeaderSize;) {
        const unsigned int size = item.toUInt(at, true);
        if (size < kDataHeaderSize || size > item.size() - at) return std::nullopt;
        if (item.mid(at + 4, 4) == "data") {
            if ((item.toUInt(at + 8, true) & 0xFFFFFF) != kUTF8) return std::nullopt;
            const QByteArray text(item.data() + at + kDataHeaderSize,
                                  qsizetype(size - kDataHeaderSize));
            eightBit = eightBit || HVXTagIsEightBitText(text);
            texts.append(HVXTagLibString(HVXStringWithLegacyText(text)));
        }
        at += size;
    }
    return eightBit ? std::optional(texts) : std::nullopt;
}

// Puts the items of the item list whose texts are 8-bit into tag, read as such.
void putEightBitTexts(TagLib::MP4::File& file, const TagLib::MP4::Atom& list,
                      TagLib::MP4::Tag& tag) {
    for (const TagLib::MP4::Atom* item : list.children) {
        if (item->name == "----") continue;
        if (const auto texts = eightBitTexts(bodyOf(file, *item))) {
            tag.setItem(itemName(item->name), TagLib::MP4::Item(*texts));
        }
    }
}
}  // namespace

void HVXTagMP4AddUserDataItems(TagLib::MP4::File& file, TagLib::MP4::Tag& tag) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* const movie = atoms.find("moov");
    const std::vector<TagLib::MP4::Atom*> boxes = userDataBoxes(atoms);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const TagLib::MP4::Atom* const list = boxes[i]->find("meta", "ilst");
        if (!list) continue;
        if (i > 0) {
            // TagLib reads the list of the first box: this box is made the first of a copy of
            // the atoms (only reordered, each still owned by its parent).
            TagLib::MP4::AtomList& children = movie->children;
            const auto first = children.find(boxes[0]);
            const auto box = children.find(boxes[i]);
            std::swap(*first, *box);
            {
                const TagLib::MP4::Tag further(&file, &atoms);
                for (const auto& [name, item] : further.itemMap()) tag.setItem(name, item);
            }
            std::swap(*first, *box);
        }
        putEightBitTexts(file, *list, tag);
    }
    std::set<TagLib::String> read;
    for (const auto& item : tag.itemMap()) read.insert(item.first);
    for (TagLib::MP4::Atom* box : boxes) {
        for (const TagLib::MP4::Atom* atom : box->children) {
            const TagLib::String name = itemName(atom->name);
            if (!isTextAtom(atom->name) || read.count(name)) continue;
            if (const std::optional<QString> text = textOf(bodyOf(file, *atom))) {
                tag.setItem(name, TagLib::MP4::Item(TagLib::StringList(HVXTagLibString(*text))));
                read.insert(name);
            }
        }
    }
}

QString HVXTagMP4WriteUserDataTexts(TagLib::MP4::File& file, const TagLib::MP4::Tag& tag,
                                    const std::set<QByteArray>& touched) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* const movie = atoms.find("moov");
    // Each text atom with the boxes around it, last first: writing one moves none before it.
    std::vector<std::vector<TagLib::MP4::Atom*>> texts;
    for (TagLib::MP4::Atom* box : userDataBoxes(atoms)) {
        for (TagLib::MP4::Atom* atom : box->children) {
            if (isTextAtom(atom->name) && touched.count(keyOf(atom->name))) {
                texts.insert(texts.begin(), {movie, box, atom});
            }
        }
    }
    for (const std::vector<TagLib::MP4::Atom*>& atomPath : texts) {
        const TagLib::MP4::Atom& atom = *atomPath.back();
        const TagLib::String name = itemName(atom.name);
        TagLib::ByteVector written;
        if (tag.contains(name)) {
            const QByteArray text =
                HVXStringWithTagLibString(tag.item(name).toStringList().toString(" ")).toUtf8();
            if (text.size() > 0xffff) {
                return QStringLiteral("its text is too long for a QuickTime text atom");
            }
            written = TagLib::ByteVector::fromUInt(kAtomHeaderSize + 4 + unsigned(text.size()));
            written.append(atom.name);
            written.append(TagLib::ByteVector::fromShort(short(text.size())));
            written.append(TagLib::ByteVector::fromShort(short(kUndeterminedLanguage)));
            written.append(TagLib::ByteVector(text.constData(), unsigned(text.size())));
        }
        file.insert(written, atom.offset, atom.length);
        const long long delta = (long long)written.size() - atom.length;
        for (size_t i = 0; i + 1 < atomPath.size(); ++i) {
            if (!HVXTagMP4GrowAtom(file, atomPath[i]->offset, delta)) {
                return QStringLiteral("its \"%1\" atom cannot hold its new size")
                    .arg(QString::fromLatin1(atomPath[i]->name.data(), 4));
            }
        }
    }
    return QString();
}
