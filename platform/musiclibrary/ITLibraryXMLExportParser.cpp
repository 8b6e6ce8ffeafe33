/*
 * Follows expat's events through a property list and fills track and playlist entries without
 * building a tree. The static callbacks pass events on to start, text and end; m_stack holds a
 * frame for each open container, whose role says what its contents mean, while the leaf being read
 * is kept in members of its own. The end of a key sets where the next value goes, and the end of a
 * track or playlist hands the entry to m_builder. Once m_broken is set, nothing further is read.
 */
#include "ITLibraryXMLExportParser.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

using Value = ITLibraryExportValue;

// Exports nest six levels deep; far deeper nesting is refused rather than followed.
constexpr size_t kDeepestNesting = 1000;

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
    return text;
}

// from_chars skips no space, takes no plus sign and stops at the first foreign character, hence
// the trimming and the check of end. " 42 " gives 42, while "+42", "42a" and 9223372036854775808,
// one past the largest qint64, give Other.
void setInteger(Value& value, std::string_view text) {
    text = trimmed(text);
    qint64 number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        value.type = Value::Other;
        return;
    }
    value.setInteger(number);
}

}  // namespace

struct ITLibraryXMLExportParser::ExpatParser {
    // The null encoding leaves the choice to the document's own declaration. The parser is null
    // when memory runs out.
    XML_Parser parser = XML_ParserCreate(nullptr);
    ~ExpatParser() {
        if (parser) XML_ParserFree(parser);
    }
};

ITLibraryXMLExportParser::ITLibraryXMLExportParser(ITLibraryExportBuilder& builder)
    : m_expat(std::make_unique<ExpatParser>()), m_builder(builder) {
    if (!m_expat->parser) {
        // Without an expat parser the object still exists, but parse returns false from the first
        // call and never touches expat.
        m_broken = true;
        return;
    }
    // The callbacks are static and get this object back as user data, so it must stay at its
    // address while expat is in use.
    XML_SetUserData(m_expat->parser, this);
    XML_SetElementHandler(m_expat->parser, &startElement, &endElement);
    XML_SetCharacterDataHandler(m_expat->parser, &characterData);
}

ITLibraryXMLExportParser::~ITLibraryXMLExportParser() = default;

bool ITLibraryXMLExportParser::parse(const char* bytes, qsizetype size, bool isFinal) {
    // XML_Parse takes its length as an int, so longer input is cut into pieces of 1 GiB.
    constexpr qsizetype kLargestPiece = 1 << 30;
    if (m_broken) return false;
    const std::string_view text = m_nuls.filter(std::string_view(bytes, size_t(size)), isFinal);
    bytes = text.data();
    size = qsizetype(text.size());
    // Runs at least once, because a final call without bytes must still tell expat that the
    // document ends. Final input of 2.5 GiB goes in as 1, 1 and 0.5 GiB, and just the third piece
    // is marked final.
    do {
        if (m_broken) return false;
        const qsizetype piece = std::min(size, kLargestPiece);
        size -= piece;
        if (XML_Parse(m_expat->parser, bytes, int(piece), isFinal && size == 0) == XML_STATUS_ERROR)
            m_broken = true;
        bytes += piece;
    } while (size > 0);
    return !m_broken;
}

void ITLibraryXMLExportParser::startElement(void* parser, const char* name, const char**) {
    static constexpr std::pair<const char*, Element> kElements[] = {
        {"key", Element::Key},   {"string", Element::String}, {"integer", Element::Integer},
        {"dict", Element::Dict}, {"true", Element::True},     {"false", Element::False},
        {"date", Element::Date}, {"array", Element::Array},   {"real", Element::Real},
        {"data", Element::Data}, {"plist", Element::Plist},
    };
    Element element = Element::Unknown;
    for (const auto& [elementName, kind] : kElements) {
        if (std::strcmp(name, elementName) == 0) {
            element = kind;
            break;
        }
    }
    static_cast<ITLibraryXMLExportParser*>(parser)->start(element);
}

void ITLibraryXMLExportParser::endElement(void* parser, const char*) {
    static_cast<ITLibraryXMLExportParser*>(parser)->end();
}

void ITLibraryXMLExportParser::characterData(void* parser, const char* text, int length) {
    auto* self = static_cast<ITLibraryXMLExportParser*>(parser);
    const XML_Parser expat = self->m_expat->parser;
    // Expat counts positions in the text it was given, which is the filter's output, so the filter
    // can tell whether a NUL stood behind this event's bytes.
    const bool holdsNul = self->m_nuls.holdsNul(uint64_t(XML_GetCurrentByteIndex(expat)),
                                                uint64_t(XML_GetCurrentByteCount(expat)));
    self->text(text, length, holdsNul);
}

void ITLibraryXMLExportParser::fail() {
    m_broken = true;
    // XML_FALSE makes the stop final. Expat may still deliver a callback after it, which is why
    // start, text and end check m_broken first.
    XML_StopParser(m_expat->parser, XML_FALSE);
}

void ITLibraryXMLExportParser::start(Element element) {
    if (m_broken) return;
    if (m_inLeaf || element == Element::Unknown) return fail();
    if (element == Element::Plist) {
        if (!m_stack.empty() || m_hasValue) return fail();
        m_hasValue = true;
        m_stack.push_back({.role = Role::Plist, .isDict = false});
        return;
    }
    if (element == Element::Key) {
        // Keys and values must alternate: a second key in a row finds hasPending still set and
        // fails.
        if (m_stack.empty() || !m_stack.back().isDict || m_stack.back().hasPending) return fail();
        const Role role = m_stack.back().role;
        m_inLeaf = true;
        m_leaf = Element::Key;
        // Text is kept where endKey compares it. Elsewhere, as in the dictionary of all tracks, a
        // key is checked for a NUL but not stored.
        m_keepsText = role == Role::TopDict || role == Role::Track || role == Role::Playlist ||
                      role == Role::PlaylistItem;
        m_text.clear();
        m_leafHoldsNul = false;
        return;
    }
    startValue(element);
}

void ITLibraryXMLExportParser::startValue(Element element) {
    Frame* parent = m_stack.empty() ? nullptr : &m_stack.back();
    if (!parent) {
        m_hasValue = true;
    } else if (parent->role == Role::Plist || parent->isDict) {
        // A "plist" element holds one value; a dictionary's values follow their keys.
        if (parent->hasPending != parent->isDict) return fail();
        // The test above and this line serve both kinds of frame. A "plist" must have hasPending
        // false and gets true, so a second value fails; a dictionary must have it true from its
        // key and gets false, so a value without a key fails.
        parent->hasPending = !parent->isDict;
    }
    const bool isTop = !parent || parent->role == Role::Plist;
    if (isTop) m_holdsDictionary = element == Element::Dict;
    Value* target = parent && parent->isDict ? parent->target : nullptr;
    // Earlier tracks or playlists go as soon as a second value of the key begins, whatever its
    // type.
    if (parent && parent->role == Role::TopDict) {
        if (parent->topKey == TopKey::Tracks) m_builder.removeTracks();
        if (parent->topKey == TopKey::Playlists) m_builder.removePlaylists();
    }

    if (element == Element::Dict || element == Element::Array) {
        const Role role = containerRole(parent, element);
        // Array is what addPlaylist asks of "Playlist Items"; under the other mapped keys either
        // type makes the builder skip the entry.
        if (target) target->type = element == Element::Array ? Value::Array : Value::Other;
        if (role == Role::Track) {
            m_track.clear();
            // The track's own key stands in the enclosing dictionary, so a NUL in it is carried
            // over from that frame.
            m_entryHoldsNul = m_stack.back().keyHoldsNul;
        }
        if (role == Role::Playlist) {
            m_playlist.clear();
            m_entryHoldsNul = false;
        }
        // A repeated "Playlist Items" array starts afresh; otherwise the items of both would be
        // joined.
        if (role == Role::PlaylistItems) m_playlist.itemTrackIDs.clear();
        if (role == Role::PlaylistItem) {
            m_itemTrackID.type = Value::Absent;
            m_itemHoldsNul = false;
        }
        // Checked before the push, so the stack never exceeds 1000 frames, that of "plist"
        // included.
        if (m_stack.size() == kDeepestNesting) {
            m_nestsTooDeep = true;
            return fail();
        }
        // The push may move the frames, so parent must not be used after it. Targets stay valid,
        // as they point to members of this object and not into the stack.
        m_stack.push_back({.role = role, .isDict = element == Element::Dict});
        return;
    }
    m_inLeaf = true;
    m_leaf = element;
    m_leafTarget = target;
    // The text of dates, reals and data is dropped as it comes, so a large data value takes no
    // room in m_text.
    m_keepsText = target && (element == Element::String || element == Element::Integer);
    m_text.clear();
    m_leafHoldsNul = false;
    if (!target) return;
    if (element == Element::True || element == Element::False) {
        target->setBoolean(element == Element::True);
    } else if (element != Element::String && element != Element::Integer) {
        target->type = Value::Other;
    }
}

// Works from the parent's role and pending key. Other passes down to whatever lies inside it, so a
// "Tracks" dictionary deeper in the file is not taken for the library's own. No track or playlist
// can lie within another, which is why a single m_track and m_playlist are enough.
ITLibraryXMLExportParser::Role ITLibraryXMLExportParser::containerRole(const Frame* parent,
                                                                       Element element) {
    const bool isDict = element == Element::Dict;
    if (!parent || parent->role == Role::Plist) return isDict ? Role::TopDict : Role::Other;
    switch (parent->role) {
        case Role::TopDict:
            if (parent->topKey == TopKey::Tracks && isDict) return Role::Tracks;
            if (parent->topKey == TopKey::Playlists && !isDict) return Role::Playlists;
            break;
        case Role::Tracks:
            if (isDict) return Role::Track;
            break;
        case Role::Playlists:
            if (isDict) return Role::Playlist;
            break;
        case Role::Playlist:
            // The target stands for the key: it is the items field just when the pending key is
            // "Playlist Items".
            if (parent->target == &m_playlist.items && !isDict) return Role::PlaylistItems;
            break;
        case Role::PlaylistItems:
            if (isDict) return Role::PlaylistItem;
            break;
        default:
            break;
    }
    return Role::Other;
}

void ITLibraryXMLExportParser::text(const char* bytes, int length, bool holdsNul) {
    if (m_broken) return;
    if (m_inLeaf) {
        // Expat may split one text over several calls, so a NUL once seen stays noted and the
        // pieces are appended.
        m_leafHoldsNul = m_leafHoldsNul || holdsNul;
        if (m_keepsText) m_text.append(bytes, size_t(length));
        return;
    }
    if (holdsNul || !std::all_of(bytes, bytes + length, isXMLSpace)) fail();
}

void ITLibraryXMLExportParser::end() {
    if (m_broken) return;
    if (m_inLeaf) return endLeaf();
    // A copy, because pop_back destroys the frame before endContainer reads it.
    const Frame frame = m_stack.back();
    m_stack.pop_back();
    endContainer(frame);
}

void ITLibraryXMLExportParser::endLeaf() {
    m_inLeaf = false;
    // A value alone, outside any container, is no entry of the library.
    if (m_leafHoldsNul && !m_stack.empty()) noteNul(m_stack.back().role);
    if (m_leaf == Element::Key) return endKey();
    if (!m_leafTarget) return;
    if (m_leaf == Element::String) m_leafTarget->setString(m_text);
    if (m_leaf == Element::Integer) setInteger(*m_leafTarget, m_text);
}

// A NUL counts against the container directly holding it. In an array nested in a track the role
// is Other and nothing is noted; in a playlist item it leaves the playlist itself in place.
void ITLibraryXMLExportParser::noteNul(Role role) {
    switch (role) {
        case Role::Track:
        case Role::Playlist:
            m_entryHoldsNul = true;
            break;
        case Role::PlaylistItem:
            m_itemHoldsNul = true;
            break;
        default:
            break;
    }
}

void ITLibraryXMLExportParser::endKey() {
    Frame& dictionary = m_stack.back();
    dictionary.hasPending = true;
    // What the previous key set must not outlive it, or the value of an unmapped key would land in
    // the field of the key before.
    dictionary.target = nullptr;
    dictionary.topKey = TopKey::None;
    dictionary.keyHoldsNul = m_leafHoldsNul;
    if (m_leafHoldsNul) {
        // The key's value is an entry of its own only in the top and track dictionaries.
        if (dictionary.role == Role::TopDict) m_builder.leaveOut();
        // With no target and no topKey set, the value is still parsed for its form but stored
        // nowhere.
        return;
    }
    switch (dictionary.role) {
        case Role::TopDict:
            if (m_text == "Tracks") dictionary.topKey = TopKey::Tracks;
            if (m_text == "Playlists") dictionary.topKey = TopKey::Playlists;
            break;
        case Role::Track:
            dictionary.target = m_track.field(m_text);
            break;
        case Role::Playlist:
            dictionary.target = m_playlist.field(m_text);
            break;
        case Role::PlaylistItem:
            if (m_text == "Track ID") dictionary.target = &m_itemTrackID;
            break;
        default:
            break;
    }
}

// Playlist items end before their playlist does, so m_playlist has its IDs by the time addPlaylist
// takes it.
void ITLibraryXMLExportParser::endContainer(const Frame& frame) {
    switch (frame.role) {
        case Role::Track:
            if (m_entryHoldsNul) {
                m_builder.leaveOut();
            } else {
                m_builder.addTrack(m_track);
            }
            break;
        case Role::Playlist:
            if (m_entryHoldsNul) {
                m_builder.leaveOut();
            } else {
                m_builder.addPlaylist(m_playlist);
            }
            break;
        case Role::PlaylistItem:
            if (m_itemHoldsNul) {
                m_builder.leaveOut();
            } else {
                m_playlist.addItem(m_itemTrackID);
            }
            break;
        default:
            break;
    }
}
