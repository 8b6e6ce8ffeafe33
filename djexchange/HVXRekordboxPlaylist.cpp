/*
 * Turns nested NODE elements into folder and playlist objects and writes changes back into the
 * same elements. fromXMLElement builds the tree, and each object keeps a handle to its element, so
 * the document must outlive it. Changes set m_xmlNeedsUpdate, and updateXMLElement, called on the
 * root folder, walks down and rewrites the objects that carry the mark. New objects have no
 * element until appendNewXMLElement attaches them to a parent; until then updating them does
 * nothing.
 */
#include "HVXRekordboxPlaylist.h"

#include <vector>

#include "HVXDJXml.h"

namespace HVXDJ {

namespace {
// Both attributes must be present, but an empty Name passes.
bool hasTypeAndName(const pugi::xml_node& element) {
    return element && element.attribute("Type") && element.attribute("Name");
}

void removeChildren(pugi::xml_node parent, const char* name) {
    // Collected first, because removing a child while the range walks over it would destroy the
    // node the iterator needs to move on.
    std::vector<pugi::xml_node> children;
    for (const pugi::xml_node child : parent.children(name)) children.push_back(child);
    for (const pugi::xml_node child : children) parent.remove_child(child);
}
}  // namespace

// HVXRekordboxPlaylist

HVXRekordboxPlaylist::HVXRekordboxPlaylist(QString name) : m_name(std::move(name)) {}

std::shared_ptr<HVXRekordboxPlaylist> HVXRekordboxPlaylist::rekordboxPlaylistWithName(
    const QString& name) {
    return std::make_shared<HVXRekordboxPlaylist>(name);
}

std::shared_ptr<HVXRekordboxPlaylist> HVXRekordboxPlaylist::fromXMLElement(
    const pugi::xml_node& element) {
    // Type 1 marks a playlist and Type 0 a folder; any other value is refused by both classes.
    if (!hasTypeAndName(element) || hvxLeadingInt32(element.attribute("Type").value()) != 1) {
        return nullptr;
    }
    auto playlist = std::make_shared<HVXRekordboxPlaylist>(hvxText(element.attribute("Name")));
    const pugi::xml_attribute keyType = element.attribute("KeyType");
    // KeyType decides what the Key of each entry holds: a location when it is present and not 0,
    // otherwise a track id. One of the two lists is filled and the other stays unset, which
    // addTrackAsId and updateXMLElement rely on.
    if (keyType && hvxLeadingInt32(keyType.value()) != 0) {
        QStringList locations;
        for (const pugi::xml_node entry : element.children("TRACK")) {
            const pugi::xml_attribute key = entry.attribute("Key");
            // Keeps the first of several equal locations and the order of the file.
            if (key && !locations.contains(hvxText(key))) locations.append(hvxText(key));
        }
        playlist->m_tracksAsLocation = locations;
    } else {
        // The set drops duplicates and sorts, so the keys 7, 3, 7 become 3 and 7. Entries without
        // a Key or without a readable number are left out.
        std::set<quint64> ids;
        for (const pugi::xml_node entry : element.children("TRACK")) {
            const pugi::xml_attribute key = entry.attribute("Key");
            if (!key) continue;
            if (const std::optional<quint64> id = hvxLeadingUInt64(key.value())) ids.insert(*id);
        }
        playlist->m_tracksAsId = ids;
    }
    playlist->m_element = element;
    return playlist;
}

bool HVXRekordboxPlaylist::addTrackAsId(quint64 trackId) {
    // A playlist keyed by location cannot take ids, since one KeyType applies to all its entries.
    // False therefore means either this or an id already present, and in both cases the playlist
    // is not marked for rewriting.
    if (m_tracksAsLocation) return false;
    if (!m_tracksAsId) m_tracksAsId.emplace();
    if (!m_tracksAsId->insert(trackId).second) return false;
    m_xmlNeedsUpdate = true;
    return true;
}

pugi::xml_node HVXRekordboxPlaylist::appendNewXMLElement(pugi::xml_node parent) {
    m_element = parent.append_child("NODE");
    // Must be set before the update, which returns early for an unmarked playlist and would leave
    // the new NODE bare.
    m_xmlNeedsUpdate = true;
    updateXMLElement();
    return m_element;
}

void HVXRekordboxPlaylist::updateXMLElement() {
    if (!m_element || !m_xmlNeedsUpdate) return;
    // Locations take precedence, in the same order as the writing below, so that Entries agrees
    // with the number of TRACK children. A playlist with neither list gets 0.
    const qsizetype entries = m_tracksAsLocation ? m_tracksAsLocation->size()
                              : m_tracksAsId     ? qsizetype(m_tracksAsId->size())
                                                 : 0;
    hvxSetAttribute(m_element, "Type", QStringLiteral("1"));
    hvxSetAttribute(m_element, "Name", m_name);
    hvxSetAttribute(m_element, "Entries", QString::number(entries));
    hvxSetAttribute(m_element, "KeyType",
                    m_tracksAsLocation ? QStringLiteral("1") : QStringLiteral("0"));
    // The entries are rebuilt from the list instead of being compared one by one. Children with
    // other names stay, but an attribute other than Key on an old TRACK is lost.
    removeChildren(m_element, "TRACK");
    if (m_tracksAsLocation) {
        for (const QString& location : *m_tracksAsLocation) {
            hvxSetAttribute(m_element.append_child("TRACK"), "Key", location);
        }
    } else if (m_tracksAsId) {
        for (const quint64 id : *m_tracksAsId) {
            hvxSetAttribute(m_element.append_child("TRACK"), "Key", QString::number(id));
        }
    }
    // Cleared so that the next save leaves this element alone unless something changes again.
    m_xmlNeedsUpdate = false;
}

// HVXRekordboxPlaylistFolder

HVXRekordboxPlaylistFolder::HVXRekordboxPlaylistFolder(QString name) : m_name(std::move(name)) {}

std::shared_ptr<HVXRekordboxPlaylistFolder>
HVXRekordboxPlaylistFolder::rekordboxPlaylistFolderWithName(const QString& name) {
    return std::make_shared<HVXRekordboxPlaylistFolder>(name);
}

std::shared_ptr<HVXRekordboxPlaylistFolder> HVXRekordboxPlaylistFolder::fromXMLElement(
    const pugi::xml_node& element, int depth) {
    // Null for anything but a folder; a caller leaves such a node out of the tree without touching
    // it in the document.
    if (!hasTypeAndName(element) || hvxLeadingInt32(element.attribute("Type").value()) != 0) {
        return nullptr;
    }
    auto folder = std::make_shared<HVXRekordboxPlaylistFolder>(hvxText(element.attribute("Name")));
    for (const pugi::xml_node child : element.children("NODE")) {
        const pugi::xml_attribute type = child.attribute("Type");
        if (!type) continue;
        if (hvxLeadingInt32(type.value()) == 0) {
            // Bounds the recursion on deeply nested files. A subfolder whose depth would reach the
            // maximum gets no object, but its element stays in the document, since nothing here
            // removes NODE children.
            if (depth + 1 >= kHVXRekordboxMaximumFolderDepth) continue;
            // Playlists and subfolders go into separate lists, each in file order, so how the two
            // kinds were interleaved is not kept in the objects.
            if (auto sub = fromXMLElement(child, depth + 1)) folder->m_folders.append(sub);
        } else if (auto playlist = HVXRekordboxPlaylist::fromXMLElement(child)) {
            folder->m_playlists.append(playlist);
        }
    }
    folder->m_element = element;
    return folder;
}

std::shared_ptr<HVXRekordboxPlaylist> HVXRekordboxPlaylistFolder::getPlaylist(
    const QString& name, bool createIfNotExist) {
    // Looks at the direct playlists of this folder, not into subfolders, and returns the first
    // exact match.
    for (const auto& playlist : m_playlists) {
        if (playlist->name() == name) return playlist;
    }
    // Without an element of its own the folder has nowhere to attach a new playlist.
    if (!createIfNotExist || !m_element) return nullptr;
    auto playlist = HVXRekordboxPlaylist::rekordboxPlaylistWithName(name);
    playlist->appendNewXMLElement(m_element);
    m_playlists.append(playlist);
    // Count is set directly instead of marking the folder, which would move all its children at
    // the next update. With 2 playlists and 1 subfolder before the call, it becomes 4.
    hvxSetAttribute(m_element, "Count", QString::number(m_playlists.size() + m_folders.size()));
    return playlist;
}

pugi::xml_node HVXRekordboxPlaylistFolder::appendNewXMLElement(pugi::xml_node parent) {
    m_element = parent.append_child("NODE");
    // Set first for the same reason as in the playlist: an unmarked folder would just pass the
    // update on to its children.
    m_xmlNeedsUpdate = true;
    updateXMLElement();
    return m_element;
}

void HVXRekordboxPlaylistFolder::updateXMLElement() {
    if (!m_element) return;
    // An unmarked folder may still contain changed playlists, so the walk continues below it while
    // its own attributes and the order of its children stay as they are.
    if (!m_xmlNeedsUpdate) {
        for (const auto& playlist : m_playlists) playlist->updateXMLElement();
        for (const auto& folder : m_folders) folder->updateXMLElement();
        return;
    }
    hvxSetAttribute(m_element, "Type", QStringLiteral("0"));
    hvxSetAttribute(m_element, "Name", m_name);
    hvxSetAttribute(m_element, "Count", QString::number(m_playlists.size() + m_folders.size()));
    for (const auto& playlist : m_playlists) {
        playlist->updateXMLElement();
        // append_move puts the element at the end of this folder. Doing it for each playlist and
        // then each subfolder leaves them in list order with playlists first, and also brings in
        // elements attached elsewhere in the document. A child without an element is skipped.
        if (playlist->xmlElement()) m_element.append_move(playlist->xmlElement());
    }
    for (const auto& folder : m_folders) {
        folder->updateXMLElement();
        if (folder->xmlElement()) m_element.append_move(folder->xmlElement());
    }
    m_xmlNeedsUpdate = false;
}

}  // namespace HVXDJ
