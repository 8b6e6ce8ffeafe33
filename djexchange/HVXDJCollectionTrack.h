#pragma once
/*
 * What a track of a DJ collection file holds whatever the program: its element in the
 * collection's document (which it keeps alive), the audio file's path with its NFD form for the
 * collection's index, and its cue list, changed in memory and written into the element by
 * updateXMLElement. Every member locks the collection's lock, so cues() (a copy) may be read on
 * any thread while the export queue changes and writes tracks.
 *
 * A track read from a split collection (see HVXDJCollectionSource) keeps its entry's bytes
 * instead of an element: reads parse them for the moment, and the element is built, once, only
 * when the track is written or asked for it. Until then a cue read from the file knows its
 * element by its position among the entry's cue elements.
 *
 * CuePoint needs fromXMLElement(element), xmlElement(), fillNewXMLElement(element), operator==
 * and members m_element and m_fileIndex this class may set.
 */
#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "HVXDJCollectionSource.h"

namespace HVXDJ {

template <typename CuePoint>
class HVXDJCollectionTrack {
public:
    using Lock = std::shared_ptr<std::recursive_mutex>;

    virtual ~HVXDJCollectionTrack() = default;

    // The element, brought up to date first.
    pugi::xml_node xmlElement() {
        std::lock_guard lock(*m_lock);
        updateXMLElement();
        return builtElement();
    }
    // read(element) with the element brought up to date first, under the lock; an unchanged
    // track kept as a piece reads a passing element instead of building one.
    template <typename Read>
    auto readXMLElement(Read read) {
        std::lock_guard lock(*m_lock);
        updateXMLElement();
        return readElement(read);
    }
    QString path() const { return QString::fromUtf8(m_path); }
    // The path in canonical decomposition (NFD), UTF-8 encoded.
    const QByteArray& decomposedPath() const {
        return m_decomposedPath.isNull() ? m_path : m_decomposedPath;
    }
    QString filename() const { return QFileInfo(path()).fileName(); }

    // A copy of the cue list, safe to read on any thread.
    QList<CuePoint> cues() const {
        std::lock_guard lock(*m_lock);
        return m_cues;
    }
    // Inserts the cue at index, or puts it in the place of the cue it replaces (replacedCue).
    void insertCue(const CuePoint& cue, qsizetype index) {
        std::lock_guard lock(*m_lock);
        const qsizetype replaced = replacedCue(cue);
        if (replaced >= 0) {
            m_cues[replaced] = cueToInsert(cue);
        } else {
            m_cues.insert(std::clamp<qsizetype>(index, 0, m_cues.size()), cueToInsert(cue));
        }
        m_xmlNeedsUpdate = true;
    }
    void removeCueAtIndex(qsizetype index) {
        std::lock_guard lock(*m_lock);
        if (index < 0 || index >= m_cues.size()) return;
        m_cues.removeAt(index);
        m_xmlNeedsUpdate = true;
    }
    void addCue(const CuePoint& cue) {
        std::lock_guard lock(*m_lock);
        insertCue(cue, m_cues.size());
    }
    // Removes the first equal cue; nothing when none is equal.
    void removeCue(const CuePoint& cue) {
        std::lock_guard lock(*m_lock);
        const qsizetype index = m_cues.indexOf(cue);
        if (index >= 0) removeCueAtIndex(index);
    }
    bool xmlNeedsUpdate() const {
        std::lock_guard lock(*m_lock);
        return m_xmlNeedsUpdate;
    }

    // Writes a changed cue list into the element; nothing for an unchanged one.
    virtual void updateXMLElement() = 0;

protected:
    // A null lock gets one of the track's own.
    HVXDJCollectionTrack(pugi::xml_node element, std::shared_ptr<pugi::xml_document> document,
                         Lock lock)
        : m_lock(lock ? std::move(lock) : std::make_shared<std::recursive_mutex>()),
          m_document(std::move(document)),
          m_element(element) {}

    // The name of the cue elements in the track's element.
    virtual const char* cueElementName() const = 0;

    // After reading a piece's passing element: keeps the piece instead of the element, and the
    // cues' positions instead of their elements.
    void keepPiece(HVXDJSourcePiece piece) {
        if (!piece.piece) return;
        std::vector<pugi::xml_node> children;
        for (const pugi::xml_node child : m_element.children(cueElementName())) {
            children.push_back(child);
        }
        for (CuePoint& cue : m_cues) {
            const auto found = std::find(children.begin(), children.end(), cue.m_element);
            cue.m_fileIndex = found == children.end() ? -1 : qint32(found - children.begin());
            cue.m_element = pugi::xml_node();
        }
        m_source = std::move(piece.source);
        m_piece = piece.piece;
        m_element = pugi::xml_node();
        m_document.reset();
    }

    // The lasting element, built from the piece on the first call; with the lock held.
    pugi::xml_node builtElement() const {
        if (m_element || !m_piece) return m_element;
        m_element = m_source->buildEntry(*m_piece);
        m_fileCueElements.clear();
        for (const pugi::xml_node child : m_element.children(cueElementName())) {
            m_fileCueElements.push_back(child);
        }
        return m_element;
    }

    // read(element) with the lasting element when there is one, else with one parsed for the
    // moment (null when the piece does not parse); with the lock held.
    template <typename Read>
    auto readElement(Read read) const {
        if (m_element || !m_piece) return read(m_element);
        pugi::xml_document scratch;
        if (!m_source->parsePiece(*m_piece, scratch)) scratch.reset();
        return read(scratch.first_child());
    }

    // The cue's element inside element (the track's, lasting or passing); null for a new cue.
    pugi::xml_node cueElement(pugi::xml_node element, const CuePoint& cue) const {
        if (cue.m_element || cue.m_fileIndex < 0) return cue.m_element;
        if (element && element == m_element) {
            return size_t(cue.m_fileIndex) < m_fileCueElements.size()
                       ? m_fileCueElements[size_t(cue.m_fileIndex)]
                       : pugi::xml_node();
        }
        qint32 position = 0;
        for (const pugi::xml_node child : element.children(cueElementName())) {
            if (position++ == cue.m_fileIndex) return child;
        }
        return pugi::xml_node();
    }

    // Whether a child named like the cues is the track's to remove: one that reads as a cue.
    virtual bool ownsCueElement(pugi::xml_node element) const {
        return CuePoint::fromXMLElement(element).has_value();
    }
    // The cue as the list keeps it.
    virtual CuePoint cueToInsert(const CuePoint& cue) const { return cue; }
    // The position of the cue that a cue being inserted replaces, or -1 to add it.
    virtual qsizetype replacedCue(const CuePoint&) const { return -1; }

    // Room for exactly one cue per child element of this name: a list grown by appending keeps
    // spare room, and a collection holds many thousands of lists.
    void reserveCues() {
        const auto children = m_element.children(cueElementName());
        m_cues.reserve(qsizetype(std::distance(children.begin(), children.end())));
    }

    // Kept as UTF-8 (half the size of the string for most paths), the decomposed form only when
    // it differs, each in exactly its size: a collection holds many thousands.
    void setPath(const QString& path) {
        const auto exactUtf8 = [](const QString& text) {
            const QByteArray utf8 = text.toUtf8();
            return QByteArray(utf8.constData(), utf8.size());
        };
        m_path = exactUtf8(path);
        const QString decomposed = path.normalized(QString::NormalizationForm_D);
        m_decomposedPath = decomposed == path ? QByteArray() : exactUtf8(decomposed);
    }

    // Brings the children named childName in line with the cue list, leaving every untouched
    // element as it stands (its attributes, their text and its place). A cue keeps its own element
    // while that is still a child, updated through update only when the element reads back as a
    // different cue; a cue without one takes over a remaining element that reads back as an equal
    // cue; the other cues get new elements, in list order, behind the last kept one. The elements
    // of removed cues go; children of that name the track does not own (see ownsCueElement) stay.
    template <typename Update>
    void rewriteCueElements(Update update) {
        const char* childName = cueElementName();
        for (CuePoint& cue : m_cues) {
            cue.m_element = cueElement(m_element, cue);
            cue.m_fileIndex = -1;
        }
        std::vector<pugi::xml_node> remaining;
        for (const pugi::xml_node child : m_element.children(childName)) {
            remaining.push_back(child);
        }
        const auto claim = [&remaining](pugi::xml_node element) {
            const auto found = std::find(remaining.begin(), remaining.end(), element);
            if (found == remaining.end()) return false;
            remaining.erase(found);
            return true;
        };
        std::vector<bool> placed(size_t(m_cues.size()), false);
        for (qsizetype i = 0; i < m_cues.size(); ++i) {
            CuePoint& cue = m_cues[i];
            if (!cue.m_element || !claim(cue.m_element)) continue;
            const std::optional<CuePoint> stored = CuePoint::fromXMLElement(cue.m_element);
            if (!stored || !(*stored == cue)) update(cue, cue.m_element);
            placed[size_t(i)] = true;
        }
        for (qsizetype i = 0; i < m_cues.size(); ++i) {
            if (placed[size_t(i)]) continue;
            CuePoint& cue = m_cues[i];
            cue.m_element = pugi::xml_node();
            for (const pugi::xml_node element : remaining) {
                const std::optional<CuePoint> stored = CuePoint::fromXMLElement(element);
                if (stored && *stored == cue) {
                    claim(element);
                    cue.m_element = element;
                    placed[size_t(i)] = true;
                    break;
                }
            }
        }
        for (const pugi::xml_node element : remaining) {
            if (ownsCueElement(element)) m_element.remove_child(element);
        }
        pugi::xml_node last;
        for (const pugi::xml_node child : m_element.children(childName)) {
            last = child;
        }
        for (qsizetype i = 0; i < m_cues.size(); ++i) {
            if (placed[size_t(i)]) continue;
            CuePoint& cue = m_cues[i];
            last = last ? m_element.insert_child_after(childName, last)
                        : m_element.append_child(childName);
            cue.fillNewXMLElement(last);
            cue.m_element = last;
        }
    }

private:
    QByteArray m_path;
    // Null when equal to m_path.
    QByteArray m_decomposedPath;

protected:
    Lock m_lock;
    std::shared_ptr<pugi::xml_document> m_document;
    // Null until built for a track kept as a piece.
    mutable pugi::xml_node m_element;
    QList<CuePoint> m_cues;

private:
    std::shared_ptr<HVXDJCollectionSource> m_source;
    const HVXDJCollectionPiece* m_piece = nullptr;
    // The cue elements of the built element as the file held them, by position.
    mutable std::vector<pugi::xml_node> m_fileCueElements;

protected:
    // Last: a subclass's small members take the room behind it.
    bool m_xmlNeedsUpdate = false;
};

}  // namespace HVXDJ
