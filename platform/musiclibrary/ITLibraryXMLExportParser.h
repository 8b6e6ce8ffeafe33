#pragma once
/*
 * ITLibraryXMLExportParser: reads the XML form of the export piece by piece as it arrives, with
 * a streaming XML parser, and hands each track and playlist to the builder at the end of its
 * dictionary; only the entry being read is held, never the whole document.
 *
 * The XML must be well formed and a property list: the elements of its vocabulary only, a
 * "plist" element (or a value alone) holding one value, keys in dictionaries followed by their
 * values, no text outside strings, keys and numbers, containers nested at most 1000 deep. A key
 * left without a value is ignored; of two equal keys in a dictionary the later one counts. An
 * "integer" whose text is no decimal number of 64 bits counts as a value of another type.
 *
 * A NUL or U+FFFF (bytes or a character reference, which XML cannot hold) is taken in a key or a
 * leaf value only (HVXXMLNulFilter): the track, playlist or playlist item holding it among its
 * own keys and values is left out, and so is a top-level key holding one; the rest is read.
 */
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "ITLibraryExportBuilder.h"
#include "platform/foundation/HVXXMLNulFilter.h"

class ITLibraryXMLExportParser {
public:
    explicit ITLibraryXMLExportParser(ITLibraryExportBuilder& builder);
    ~ITLibraryXMLExportParser();
    ITLibraryXMLExportParser(const ITLibraryXMLExportParser&) = delete;
    ITLibraryXMLExportParser& operator=(const ITLibraryXMLExportParser&) = delete;

    // Reads the next bytes, isFinal with the last ones; false once the text is found broken.
    bool parse(const char* bytes, qsizetype size, bool isFinal);
    // After the last bytes: whether the property list's value is a dictionary.
    bool holdsDictionary() const { return m_holdsDictionary; }
    // Whether the text was found broken for nesting its containers deeper than 1000.
    bool nestsTooDeep() const { return m_nestsTooDeep; }

private:
    enum class Element : quint8 {
        Plist,
        Dict,
        Array,
        Key,
        String,
        Integer,
        Real,
        Date,
        Data,
        True,
        False,
        Unknown
    };
    // What a container is, for what its entries mean.
    enum class Role : quint8 {
        Plist,
        TopDict,
        Tracks,
        Track,
        Playlists,
        Playlist,
        PlaylistItems,
        PlaylistItem,
        Other
    };
    enum class TopKey : quint8 { None, Tracks, Playlists };
    struct Frame {
        Role role;
        bool isDict;
        // A dictionary's key read and waiting for its value; a "plist" element's value read.
        bool hasPending = false;
        // Where the pending value goes; null when the mapping does not read it.
        ITLibraryExportValue* target = nullptr;
        TopKey topKey = TopKey::None;
        // The pending key held a NUL.
        bool keyHoldsNul = false;
    };

    static void startElement(void* parser, const char* name, const char** attributes);
    static void endElement(void* parser, const char* name);
    static void characterData(void* parser, const char* text, int length);

    void start(Element element);
    void end();
    void text(const char* bytes, int length, bool holdsNul);
    void startValue(Element element);
    Role containerRole(const Frame* parent, Element element);
    // A NUL in a key or leaf value of a container of the role.
    void noteNul(Role role);
    void endKey();
    void endLeaf();
    void endContainer(const Frame& frame);
    void fail();

    struct ExpatParser;
    HVXXMLNulFilter m_nuls;
    std::unique_ptr<ExpatParser> m_expat;
    ITLibraryExportBuilder& m_builder;
    std::vector<Frame> m_stack;
    // The leaf element being read, with its text when it is kept.
    Element m_leaf = Element::Unknown;
    bool m_inLeaf = false;
    bool m_keepsText = false;
    bool m_leafHoldsNul = false;
    // The track or playlist being read, or its playlist item, holds a NUL.
    bool m_entryHoldsNul = false;
    bool m_itemHoldsNul = false;
    std::string m_text;
    ITLibraryExportValue* m_leafTarget = nullptr;
    bool m_hasValue = false;
    bool m_holdsDictionary = false;
    bool m_broken = false;
    bool m_nestsTooDeep = false;
    ITLibraryExportBuilder::Track m_track;
    ITLibraryExportBuilder::Playlist m_playlist;
    ITLibraryExportValue m_itemTrackID;
};
