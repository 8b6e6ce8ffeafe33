#pragma once
/*
 * What a track of a DJ collection file holds whatever the program: its element in the
 * collection's document (which it keeps alive), the audio file's path with its NFD form for the
 * collection's index, and its cue list, changed in memory and written into the element by
 * updateXMLElement. Every member locks the collection's lock, so cues() (a copy) may be read on
 * any thread while the export queue changes and writes tracks.
 *
 * CuePoint needs xmlElement(), fillNewXMLElement(element), operator== and a member m_element
 * this class may set.
 */
#include <QFileInfo>
#include <QList>
#include <QString>
#include <algorithm>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <vector>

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
        return m_element;
    }
    QString path() const { return m_path; }
    QString decomposedStringWithCanonicalMapping() const { return m_decomposedPath; }
    QString filename() const { return QFileInfo(m_path).fileName(); }

    // A copy of the cue list, safe to read on any thread.
    QList<CuePoint> cues() const {
        std::lock_guard lock(*m_lock);
        return m_cues;
    }
    void insertCue(const CuePoint& cue, qsizetype index) {
        std::lock_guard lock(*m_lock);
        m_cues.insert(std::clamp<qsizetype>(index, 0, m_cues.size()), cueToInsert(cue));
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

    // The cue as the list keeps it.
    virtual CuePoint cueToInsert(const CuePoint& cue) const { return cue; }

    void setPath(const QString& path) {
        m_path = path;
        m_decomposedPath = path.normalized(QString::NormalizationForm_D);
    }

    // Puts the cues' elements, named childName, behind the element's other children in list
    // order. A cue whose own element is still a child keeps it (handed to keep first); a new cue,
    // or one whose element another cue took, gets a new element; the elements of removed cues go.
    template <typename Keep>
    void rewriteCueElements(const char* childName, Keep keep) {
        std::vector<pugi::xml_node> oldElements;
        for (const pugi::xml_node child : m_element.children(childName)) {
            oldElements.push_back(child);
        }
        std::vector<pugi::xml_node> kept;
        for (CuePoint& cue : m_cues) {
            pugi::xml_node element = cue.m_element;
            if (element && element.parent() == m_element &&
                std::find(kept.begin(), kept.end(), element) == kept.end()) {
                keep(cue, element);
                m_element.append_move(element);
            } else {
                element = m_element.append_child(childName);
                cue.fillNewXMLElement(element);
                cue.m_element = element;
            }
            kept.push_back(element);
        }
        for (const pugi::xml_node child : oldElements) {
            if (std::find(kept.begin(), kept.end(), child) == kept.end()) {
                m_element.remove_child(child);
            }
        }
    }

    Lock m_lock;
    std::shared_ptr<pugi::xml_document> m_document;
    pugi::xml_node m_element;
    QList<CuePoint> m_cues;
    bool m_xmlNeedsUpdate = false;

private:
    QString m_path;
    QString m_decomposedPath;
};

}  // namespace HVXDJ
