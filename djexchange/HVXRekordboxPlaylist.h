#pragma once
/*
 * The playlist tree of the Rekordbox collection file: "NODE" elements under "PLAYLISTS", folders
 * ("Type" 0) holding further nodes and playlists ("Type" 1) holding "TRACK" entries keyed by
 * "TrackID" or by location ("KeyType" other than 0).
 *
 * Objects read from the file are written back only when changed: a playlist that gets a new id
 * rewrites "Type", "Name", "Entries", "KeyType" (keeping other attributes) and its entries in
 * ascending id order; a new playlist or folder is written at once into the element it is given.
 * Nodes that do not read stay in the file and are missing from the tree. Folders deeper than
 * kHVXRekordboxMaximumFolderDepth are not read.
 */
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <set>

namespace HVXDJ {

inline constexpr int kHVXRekordboxMaximumFolderDepth = 100;

class HVXRekordboxPlaylist {
public:
    explicit HVXRekordboxPlaylist(QString name);
    static std::shared_ptr<HVXRekordboxPlaylist> rekordboxPlaylistWithName(const QString& name);
    // Null unless "Type" is 1 and "Name" is present.
    static std::shared_ptr<HVXRekordboxPlaylist> fromXMLElement(const pugi::xml_node& element);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // Null until the first entry of a new playlist; null for a playlist keyed by location.
    const std::optional<std::set<quint64>>& tracksAsId() const { return m_tracksAsId; }
    const std::optional<QStringList>& tracksAsLocation() const { return m_tracksAsLocation; }
    bool isKeyedByLocation() const { return m_tracksAsLocation.has_value(); }

    // True when the id was added; false for a location-keyed playlist or a known id.
    bool addTrackAsId(quint64 trackId);

    pugi::xml_node xmlElement() const { return m_element; }
    // Makes the playlist's element as the last child of parent and writes it.
    pugi::xml_node appendNewXMLElement(pugi::xml_node parent);
    void updateXMLElement();

private:
    QString m_name;
    std::optional<std::set<quint64>> m_tracksAsId;
    std::optional<QStringList> m_tracksAsLocation;
    pugi::xml_node m_element;
    bool m_xmlNeedsUpdate = false;
};

class HVXRekordboxPlaylistFolder {
public:
    explicit HVXRekordboxPlaylistFolder(QString name);
    static std::shared_ptr<HVXRekordboxPlaylistFolder> rekordboxPlaylistFolderWithName(
        const QString& name);
    // Null unless "Type" is 0 and "Name" is present.
    static std::shared_ptr<HVXRekordboxPlaylistFolder> fromXMLElement(const pugi::xml_node& element,
                                                                      int depth = 0);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QList<std::shared_ptr<HVXRekordboxPlaylist>>& playlists() const { return m_playlists; }
    const QList<std::shared_ptr<HVXRekordboxPlaylistFolder>>& folders() const { return m_folders; }

    // The playlist of that name directly in this folder, made and appended when asked.
    std::shared_ptr<HVXRekordboxPlaylist> getPlaylist(const QString& name, bool createIfNotExist);

    pugi::xml_node xmlElement() const { return m_element; }
    pugi::xml_node appendNewXMLElement(pugi::xml_node parent);
    void updateXMLElement();

private:
    QString m_name;
    QList<std::shared_ptr<HVXRekordboxPlaylist>> m_playlists;
    QList<std::shared_ptr<HVXRekordboxPlaylistFolder>> m_folders;
    pugi::xml_node m_element;
    bool m_xmlNeedsUpdate = false;
};

}  // namespace HVXDJ
