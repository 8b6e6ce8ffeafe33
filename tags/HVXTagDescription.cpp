/*
 * Writes a plain-text report of the tags found in one audio file. HVXTagDescription chooses a
 * reader by the file's layout, and the reader appends its sections to a shared Report, or returns
 * an error text that replaces whatever was written so far. ID3v2 tags go frame by frame through
 * writeFrame, whichever container holds them. This system's properties, whether from frames, MP4
 * items or Xiph fields, become text in propertyText, and Serato data in oldMarkerText, markerText
 * and gridText, so a change of wording there reaches several formats.
 */
#include "HVXTagDescription.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/unknownframe.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <type_traits>

#include "HVXTagBackEndSupport.h"
#include "HVXTagCustomProperty.h"
#include "HVXTagDataImage.h"
#include "HVXTagID3.h"
#include "HVXTagNesting.h"
#include "HVXTagWAVFile.h"
#include "platform/foundation/HVXFilePath.h"
#include "tags/HVXTagSeratoGrid.h"
#include "tags/HVXTagSeratoMarker.h"
#include "tags/HVXTagSeratoMarkerOld.h"

namespace {

using TagLib::ByteVector;
using TagLib::ID3v2::Frame;

// A number written with exactly two decimals.
struct TwoDecimals {
    double value;
};

// The report text, always UTF-8; numbers never pass through a locale.
class Report {
public:
    Report& operator<<(const char* text) {
        m_text += text;
        return *this;
    }
    Report& operator<<(const std::string& text) {
        m_text += text;
        return *this;
    }
    Report& operator<<(const TagLib::String& text) {
        // The argument true asks TagLib for UTF-8; without it the result is Latin-1, which would
        // mix two encodings in one text.
        m_text += text.to8Bit(true);
        return *this;
    }
    Report& operator<<(const QString& text) {
        m_text += text.toStdString();
        return *this;
    }
    template <class Integer>
    requires std::is_integral_v<Integer> Report& operator<<(Integer value) {
        // The longest long long, -9223372036854775808, takes 20 characters, so to_chars cannot run
        // out of room and its error code needs no check.
        char buffer[24];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        m_text.append(buffer, result.ptr);
        return *this;
    }
    Report& operator<<(TwoDecimals number) {
        // Fixed notation writes out all integer digits: the largest double has 309, and a sign,
        // the point and two decimals make 313 characters, which fits.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number.value,
                                          std::chars_format::fixed, 2);
        m_text.append(buffer, result.ptr);
        return *this;
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

using Error = std::optional<const char*>;

// Zero counts as plural: "0 cue points", "1 cue point", "2 cue points".
const char* plural(qsizetype count) { return count == 1 ? "" : "s"; }

// The result owns a copy of the bytes, so it does not depend on how long the frame or picture
// lives.
QByteArray bytesOf(const ByteVector& data) { return QByteArray(data.data(), data.size()); }

// The payload text of a list of values: joined by one space, as UTF-8.
QByteArray payloadOf(const TagLib::StringList& values) {
    return QByteArray::fromStdString(values.toString(" ").to8Bit(true));
}

// Gives the suffix for a picture's size line, or an empty text for a picture without either mark.
// Both tests read the same lens make, so at most one can hold and their order does not matter.
const char* artworkMark(const ByteVector& data) {
    const HVXTagDataImage image(bytesOf(data));
    if (image.isOriginalImage()) {
        return " (HVX Original)";
    }
    if (image.isCustomImage()) {
        return " (HVX Customized)";
    }
    return "";
}

// Takes the base Tag, so ID3v1, MP4 and Xiph tags share one layout. TagLib gives 0 for a year or
// track that is not set, and that 0 is printed as it is.
void writeStandardLines(Report& report, const TagLib::Tag& tag) {
    report << "title   - '" << tag.title() << "'\n"
           << "artist  - '" << tag.artist() << "'\n"
           << "album   - '" << tag.album() << "'\n"
           << "comment - '" << tag.comment() << "'\n"
           << "genre   - '" << tag.genre() << "'\n"
           << "year    -  " << tag.year() << "\n"
           << "track   -  " << tag.track() << "\n";
}

// The order matters: writeCustomLine uses the value as an index into its labels, so a new kind
// needs its label at the same position.
enum class PropertyKind { Key, Energy, BeatGrid, CuePoints };

// A property's values with `is` between each name and its value, or nullopt when the payload
// gives no property.
std::optional<std::string> propertyText(PropertyKind kind, const QByteArray& payload,
                                        const char* is) {
    // The payload is decoded once, and the same dictionary supplies the source text and then the
    // property. Either step can fail: no dictionary here, or a wrong shape in the case below.
    const std::optional<QJsonObject> dict = HVXTagJSONDictWithTagData(payload);
    if (!dict) {
        return std::nullopt;
    }
    Report text;
    // The source comes straight from the dictionary because the property objects do not read it
    // back. A source that is missing or not a string shows as empty quotes.
    text << "source" << is << "'" << dict->value("source").toString() << "', ";
    switch (kind) {
        case PropertyKind::Key: {
            const auto key = HVXTagCustomProperty::propertyWithJSONDict<HVXTagKey>(dict);
            if (!key) {
                return std::nullopt;
            }
            // With " = " as the separator, key 8A and algorithm 2 read: source = 'harmovexia', key
            // = '8A', algorithm = 2. With ": " the same values follow a colon instead.
            text << "key" << is << "'" << key->key() << "', algorithm" << is << key->algorithm();
            break;
        }
        case PropertyKind::Energy: {
            const auto energy = HVXTagCustomProperty::propertyWithJSONDict<HVXTagEnergy>(dict);
            if (!energy) {
                return std::nullopt;
            }
            text << "energy" << is << energy->energy() << ", algorithm" << is
                 << energy->algorithm();
            break;
        }
        case PropertyKind::BeatGrid: {
            const auto grid = HVXTagCustomProperty::propertyWithJSONDict<HVXTagBeatGrid>(dict);
            if (!grid) {
                return std::nullopt;
            }
            // A grid without a beat list is still a readable property, so it is reported as 0
            // beats instead of giving nullopt.
            text << (grid->beats() ? grid->beats()->size() : 0) << " beats, tempo" << is
                 << TwoDecimals{grid->tempo()} << ", algorithm" << is << grid->algorithm();
            break;
        }
        case PropertyKind::CuePoints: {
            const auto cues = HVXTagCustomProperty::propertyWithJSONDict<HVXTagCuePoints>(dict);
            if (!cues) {
                return std::nullopt;
            }
            text << cues->cuePoints().size() << " cue point" << plural(cues->cuePoints().size())
                 << " {";
            for (const HVXTagCuePoint& cue : cues->cuePoints()) {
                // An entry brings its own space on both sides, so an empty list closes as "{}" and
                // two neighbours stand two spaces apart.
                text << " " << TwoDecimals{cue.time()} << "['" << cue.name() << "'] ";
            }
            text << "}, algorithm" << is << cues->algorithm();
            break;
        }
    }
    return text.text();
}

// Serato payloads that give no object are written as an empty one: 0 entries, version 0.0.
std::string oldMarkerText(const std::optional<HVXTagSeratoMarkerOld>& read) {
    const HVXTagSeratoMarkerOld marker = read.value_or(HVXTagSeratoMarkerOld());
    Report text;
    text << marker.cuePoints().size() << " cue point" << plural(marker.cuePoints().size())
         << " v1 (" << marker.major() << "." << marker.minor() << ") {";
    for (const HVXTagSeratoCuePointOld& cue : marker.cuePoints()) {
        // Dividing by 1000.0 keeps the fraction of a whole-number position: 12500 is written as
        // 12.50, where integer division would lose the half.
        text << " " << cue.index() << ">" << TwoDecimals{cue.position() / 1000.0} << " ";
    }
    text << "}";
    return text.text();
}

// Differs from oldMarkerText in the "v2" tag and in the label after the position: index 0 at 12500
// with the label Drop is written as 0>12.50['Drop'].
std::string markerText(const std::optional<HVXTagSeratoMarker>& read) {
    const HVXTagSeratoMarker marker = read.value_or(HVXTagSeratoMarker());
    Report text;
    text << marker.cuePoints().size() << " cue point" << plural(marker.cuePoints().size())
         << " v2 (" << marker.major() << "." << marker.minor() << ") {";
    for (const HVXTagSeratoCuePoint& cue : marker.cuePoints()) {
        text << " " << cue.index() << ">" << TwoDecimals{cue.position() / 1000.0} << "['"
             << cue.label() << "'] ";
    }
    text << "}";
    return text.text();
}

std::string gridText(const std::optional<HVXTagSeratoGrid>& read) {
    const HVXTagSeratoGrid grid = read.value_or(HVXTagSeratoGrid());
    const QList<HVXTagSeratoGridPoint>& points = grid.gridPoints();
    Report text;
    text << points.size() << " beat grid point" << plural(points.size()) << " (" << grid.major()
         << "." << grid.minor() << ") { ";
    // The last point states a tempo, while the earlier ones state the number of beats up to their
    // successor. A point at 0.5 with 64 beats to the next, followed by a last point at 30.5 with
    // tempo 128, gives 0.50<64 beats> 30.50<128.00 bpm>.
    for (qsizetype i = 0; i < points.size(); ++i) {
        text << TwoDecimals{points[i].position()};
        if (i + 1 < points.size()) {
            text << "<" << points[i].beatsToNext() << " beats> ";
        } else {
            text << "<" << TwoDecimals{points[i].tempo()} << " bpm> ";
        }
    }
    text << "}";
    return text.text();
}

// Chooses the decoder by the frame's description, compared exactly and with case. A description
// that matches none adds nothing, so a foreign object keeps its plain line.
std::string geobSummary(const TagLib::String& description, const QByteArray& object) {
    const std::string name = description.to8Bit(true);
    const std::pair<const char*, PropertyKind> properties[] = {
        {"Key", PropertyKind::Key},
        {"Energy", PropertyKind::Energy},
        {"BeatGrid", PropertyKind::BeatGrid},
        {"CuePoints", PropertyKind::CuePoints},
    };
    for (const auto& [propertyName, kind] : properties) {
        if (name == propertyName) {
            const std::optional<std::string> text = propertyText(kind, object, " = ");
            // A known description with an undecodable payload is still named as such, which tells
            // it apart from a foreign object.
            return " : " + text.value_or("*UNREADABLE*");
        }
    }
    // The object of a GEOB frame is handed over as raw bytes, hence the WithData readers here; the
    // MP4 and Xiph reports hold text and use the WithEncodedData ones.
    if (name == "Serato Markers_") {
        return " : " + oldMarkerText(HVXTagSeratoMarkerOld::markerWithData(object));
    }
    if (name == "Serato Markers2") {
        return " : " + markerText(HVXTagSeratoMarker::markerWithData(object));
    }
    if (name == "Serato BeatGrid") {
        return " : " + gridText(HVXTagSeratoGrid::gridWithData(object));
    }
    return std::string();
}

// The CUSTOM section's line of a property, from its payload text.
void writeCustomLine(Report& report, PropertyKind kind, const QByteArray& payload) {
    static const char* const kLabels[] = {"key     -  ", "energy  -  ", "beats   -  ",
                                          "cues    -  "};
    // The label goes out before the payload is decoded, so a property that is present but
    // unreadable still gets its line.
    report << kLabels[static_cast<int>(kind)];
    if (const std::optional<std::string> text = propertyText(kind, payload, ": ")) {
        report << *text;
    } else if (kind == PropertyKind::Key || kind == PropertyKind::Energy) {
        report << "*UNREADABLE*";
    } else {
        report << " : *UNREADABLE*";
    }
    report << "\n";
}

// The CUSTOM section: the line of each property, in the order key, energy, beat grid, cue points,
// whose container (named in that order) payloadOf finds.
template <class PayloadOf>
void writeCustomSection(Report& report, const std::array<const char*, 4>& containers,
                        PayloadOf payloadOf) {
    // Runs parallel to the containers argument: position i in both must mean the same property, or
    // a payload is read as the wrong kind.
    constexpr PropertyKind kKinds[] = {PropertyKind::Key, PropertyKind::Energy,
                                       PropertyKind::BeatGrid, PropertyKind::CuePoints};
    report << "CUSTOM\n------\n";
    for (size_t i = 0; i < containers.size(); ++i) {
        // An absent container gives nullopt and no line at all; a container that is present but
        // holds a bad payload reaches writeCustomLine and is shown as unreadable.
        if (const std::optional<QByteArray> payload = payloadOf(containers[i])) {
            writeCustomLine(report, kKinds[i], *payload);
        }
    }
    report << "\n";
}

// ID3v2 frame IDs consist of capital letters and digits, so reading them as Latin-1 loses nothing.
TagLib::String frameIDText(const ByteVector& id) {
    return TagLib::String(id, TagLib::String::Latin1);
}

// The frame's line; a frame that fails its cast leaves the line open, as the next ID follows.
void writeFrame(Report& report, Frame* frame) {
    const ByteVector id = frame->frameID();
    report << frameIDText(id);
    // The notice goes to standard output and not into the report. The lambda returns void, so
    // "return failedCast();" both prints it and leaves writeFrame before the closing newline.
    const auto failedCast = [&id] {
        std::cout << "ZodEvaVer: Ignoring " << frameIDText(id).to8Bit(true)
                  << " frame after failed cast." << std::endl;
    };
    // The ID alone does not settle the C++ type, because TagLib can hold a frame it could not
    // decode as an UnknownFrame. Branches that need fields of a special type therefore cast first
    // and test the result.
    if (id == "COMM") {
        const auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
        if (!comment) {
            return failedCast();
        }
        report << " (" << comment->description() << ") ["
               << TagLib::String(comment->language(), TagLib::String::Latin1) << "] - '"
               << comment->toString() << "'";
    } else if (id == "GEOB") {
        const auto* object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame);
        if (!object) {
            return failedCast();
        }
        // The summary is placed before the closing quote, so the decoded text of a known object
        // stands inside the quotes, after TagLib's own description of the frame.
        report << " (" << object->description() << ") <" << object->object().size() << " bytes> - '"
               << object->toString()
               << geobSummary(object->description(), bytesOf(object->object())) << "'";
    } else if (id == "TXXX") {
        const auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (!text) {
            return failedCast();
        }
        // asProperties gives the values without the description, which TagLib keeps as the first
        // field of the frame. PropertyMap ignores case in its keys, so a description spelled
        // ENERGYLEVEL takes this branch too.
        const TagLib::PropertyMap properties = text->asProperties();
        if (properties.contains("EnergyLevel")) {
            report << " (" << text->description() << ") - '"
                   << properties["EnergyLevel"].toString(" ") << "'";
        } else {
            report << " - '" << text->toString() << "'";
        }
    } else if (id == "PRIV") {
        const auto* priv = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(frame);
        if (!priv) {
            return failedCast();
        }
        // The data of a private frame has no common format, so its owner and size stand in for the
        // content.
        report << " (" << priv->owner() << ") - <" << priv->data().size() << " bytes>";
    } else if (id == "APIC") {
        const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture) {
            return failedCast();
        }
        report << " (" << picture->description() << ") <" << picture->picture().size()
               << " bytes> - '" << picture->toString() << "'" << artworkMark(picture->picture());
    } else if (id == "GRP1") {
        // Older TagLib versions keep GRP1 as raw data, newer ones read it as a text frame.
        if (const auto* raw = dynamic_cast<TagLib::ID3v2::UnknownFrame*>(frame)) {
            // An UnknownFrame hands out the frame body undecoded, so the text has to be extracted
            // here; the text frame in the next branch has already been split into fields.
            const ByteVector data = raw->data();
            report << " - '" << HVXTagDecodeGRP1FrameData(data.data(), data.size()) << "'";
        } else if (const auto* text =
                       dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            report << " - '" << text->fieldList().toString(" ") << "'";
        } else {
            return failedCast();
        }
    } else {
        report << " - '" << frame->toString() << "'";
    }
    report << "\n";
}

// Expects a tag that has passed hasContent; the pointer is not checked again here. The size
// printed is TagLib's tagSize, which leaves out the ten bytes of the tag header itself.
void writeID3v2Block(Report& report, TagLib::ID3v2::Tag& tag) {
    const TagLib::ID3v2::Header* header = tag.header();
    report << "ID3v2." << header->majorVersion() << "." << header->revisionNumber() << ", "
           << header->tagSize() << " bytes in tag\n"
           << "---------\n";
    for (Frame* frame : tag.frameList()) {
        writeFrame(report, frame);
    }
    report << "\n";
}

// Treats a missing tag and an empty one alike. The null test must come first, as TagLib's
// accessors can return null when asked not to create a tag.
bool hasContent(const TagLib::Tag* tag) { return tag && !tag->isEmpty(); }

Error mpegReport(Report& report, TagLib::IOStream* stream) {
    // TagLib does not take ownership of the stream, so it must outlive this object. The false
    // turns off reading of audio properties, which the report does not use.
    TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false,
                            TagLib::AudioProperties::Average);
    if (!file.isValid()) {
        return "not a valid mpeg file";
    }
    // The false keeps TagLib from creating an absent tag just because it was asked for.
    TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(false);
    TagLib::ID3v2::Tag* v2 = file.ID3v2Tag(false);
    // One tag with content is enough for a report. Without either, the error is returned before
    // anything has been written.
    if (!hasContent(v1) && !hasContent(v2)) {
        return "no ID3V1 or ID3V2 tag found";
    }
    if (hasContent(v1)) {
        report << "ID3v1 Tag\n---------\n";
        writeStandardLines(report, *v1);
        report << "\n";
    }
    if (hasContent(v2)) {
        writeID3v2Block(report, *v2);
    }
    return std::nullopt;
}

// An absent INFO chunk or ID3 tag is noted in its own section and is no error, unlike in
// mpegReport and aiffReport, so a valid file without tags still gets a full report.
Error wavReport(Report& report, TagLib::IOStream* stream) {
    TagLib::RIFF::WAV::HVXFile file(stream, false);
    if (!file.isValid()) {
        return "not a valid wav file";
    }
    report << "INFO Chunk\n----------\n";
    if (!file.hasInfoTag()) {
        report << "not found\n";
    } else {
        const TagLib::RIFF::Info::Tag& info = *file.InfoTag();
        const std::pair<const char*, TagLib::String> values[] = {
            {"INAM", info.title()},   {"IART", info.artist()}, {"IPRD", info.album()},
            {"ICMT", info.comment()}, {"IGNR", info.genre()},
        };
        // Empty values are skipped, so an INFO chunk without these fields leaves just the heading.
        for (const auto& [name, value] : values) {
            if (!value.isEmpty()) {
                report << name << " - '" << value << "'\n";
            }
        }
        // Zero is TagLib's value for no year, so it is left out like the empty texts above.
        if (info.year() != 0) {
            report << "ICRD - '" << info.year() << "'\n";
        }
    }
    report << "\n";
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!hasContent(tag)) {
        report << "ID3 Tag\n-------\nno ID3 tag found\n\n";
    } else {
        writeID3v2Block(report, *tag);
        report << "\n";
    }
    return std::nullopt;
}

Error aiffReport(Report& report, TagLib::IOStream* stream) {
    TagLib::RIFF::AIFF::File file(stream, false, TagLib::AudioProperties::Average);
    if (!file.isValid()) {
        return "not a valid aif(f) file";
    }
    TagLib::ID3v2::Tag* tag = file.tag();
    // This report has no section besides ID3v2, so an absent or empty tag ends it with an error.
    if (!hasContent(tag)) {
        return "no ID3V2 tag found";
    }
    writeID3v2Block(report, *tag);
    return std::nullopt;
}

Error mp4Report(Report& report, TagLib::IOStream* stream) {
    TagLib::MP4::File file(stream, false, TagLib::AudioProperties::Average);
    if (!file.isValid()) {
        return "not a valid m4a file";
    }
    TagLib::MP4::Tag* tag = file.tag();
    if (!hasContent(tag)) {
        return "no m4a tag found";
    }
    report << "MP4 Tag\n-------\n";
    writeStandardLines(report, *tag);
    report << "\n";

    const TagLib::MP4::ItemMap& items = tag->itemMap();
    // Looks an item up without adding it. The pointer leads into the tag's own map and is good for
    // as long as file lives, which covers its uses in this function.
    const auto item = [&items](const char* key) -> const TagLib::MP4::Item* {
        const auto found = items.find(key);
        return found == items.end() ? nullptr : &found->second;
    };
    report << "EXTRA\n-----\n";
    // Names beginning with four dashes are iTunes freeform atoms, read here as lists of strings.
    // The short names have fixed types: tmpo is a number, trkn a pair, covr a list of pictures.
    if (const auto* key = item("----:com.apple.iTunes:initialkey")) {
        report << "key     -  " << key->toStringList().toString(" ") << "\n";
    }
    if (const auto* tempo = item("tmpo")) {
        report << "tempo   -  " << tempo->toInt() << "\n";
    }
    if (const auto* energy = item("----:com.apple.iTunes:energylevel")) {
        report << "energy  -  " << energy->toStringList().toString(" ") << "\n";
    }
    if (const auto* track = item("trkn")) {
        const TagLib::MP4::Item::IntPair pair = track->toIntPair();
        // The pair is the track number and the total, so track 3 on a disc of 12 reads "3 of 12".
        report << "track   -  " << pair.first << " of " << pair.second << "\n";
    }
    if (const auto* covers = item("covr")) {
        const TagLib::MP4::CoverArtList list = covers->toCoverArtList();
        // The item can exist and still hold no picture, which differs from a file without the
        // item, where no cover line appears.
        if (list.isEmpty()) {
            report << "covers - none\n";
        }
        for (const TagLib::MP4::CoverArt& cover : list) {
            report << "cover - [" << cover.data().size() << "]" << artworkMark(cover.data())
                   << "\n";
        }
    }
    // MP4 keeps the two marker generations in separate items, so a file with both gets two Serato
    // lines, told apart by "v1" and "v2".
    if (const auto* markers = item("----:com.serato.dj:markers")) {
        report << "Serato  -  "
               << oldMarkerText(HVXTagSeratoMarkerOld::markerWithEncodedData(
                      payloadOf(markers->toStringList())))
               << "\n";
    }
    if (const auto* markers = item("----:com.serato.dj:markersv2")) {
        report << "Serato  -  "
               << markerText(
                      HVXTagSeratoMarker::markerWithEncodedData(payloadOf(markers->toStringList())))
               << "\n";
    }
    if (const auto* grid = item("----:com.serato.dj:beatgrid")) {
        report << "Serato  -  "
               << gridText(HVXTagSeratoGrid::gridWithEncodedData(payloadOf(grid->toStringList())))
               << "\n";
    }
    report << "\n";

    // The names must stay in the order key, energy, beat grid, cue points, because
    // writeCustomSection assigns the kind by position.
    writeCustomSection(
        report,
        {"----:com.harmovexia.harmovexia:key", "----:com.harmovexia.harmovexia:energy",
         "----:com.harmovexia.harmovexia:beatgrid", "----:com.harmovexia.harmovexia:cuepoints"},
        [&item](const char* key) -> std::optional<QByteArray> {
            if (const auto* property = item(key)) {
                return payloadOf(property->toStringList());
            }
            return std::nullopt;
        });

    report << "ATOMS\n-----\n";
    // Lists the names of the items in the map, including those already shown above, so unfamiliar
    // atoms become visible too. TagLib's map is sorted, so the order is by name and not by place
    // in the file.
    for (const auto& [key, value] : items) {
        report << "atom    - '" << key << "'\n";
    }
    report << "\n";
    return std::nullopt;
}

void writeXiphComment(Report& report, const TagLib::Ogg::XiphComment& xiph) {
    const TagLib::Ogg::FieldListMap& fields = xiph.fieldListMap();
    // A first pass finds the longest name so that the values line up. With TITLE and ALBUMARTIST
    // the width is 11 and TITLE gets 6 spaces; as no name exceeds the width, the unsigned
    // subtraction below cannot wrap.
    unsigned int width = 0;
    for (const auto& [name, values] : fields) {
        width = std::max(width, name.size());
    }
    report << "Xiph Tag\n--------\n";
    for (const auto& [name, values] : fields) {
        // The separator closes one quote and opens the next, so a field with the values A and B
        // reads 'A' + 'B'.
        report << name << std::string(width - name.size(), ' ') << " - '"
               << values.toString("' + '") << "'\n";
    }
    report << "\n";

    report << "SUMMARY\n-------\n";
    writeStandardLines(report, xiph);
    // Asking contains first matters, since indexing a const TagLib map needs a key that is
    // present. TagLib stores Xiph field names in upper case, so the names looked up here are in
    // upper case as well.
    if (fields.contains("SERATO_MARKERS_V2")) {
        report << "Serato  -  "
               << markerText(HVXTagSeratoMarker::markerWithEncodedData(
                      payloadOf(fields["SERATO_MARKERS_V2"])))
               << "\n";
    }
    if (fields.contains("SERATO_BEATGRID")) {
        report << "Serato  -  "
               << gridText(
                      HVXTagSeratoGrid::gridWithEncodedData(payloadOf(fields["SERATO_BEATGRID"])))
               << "\n";
    }
    report << "\n";

    writeCustomSection(report, {"KEY", "ENERGY", "BEATGRID", "CUEPOINTS"},
                       [&fields](const char* name) -> std::optional<QByteArray> {
                           if (fields.contains(name)) {
                               return payloadOf(fields[name]);
                           }
                           return std::nullopt;
                       });
}

// Sections without data say so instead of failing the report; an invalid file is the one error. A
// FLAC file may carry Xiph, ID3v2 and ID3v1 tags side by side, so all three are looked for.
Error flacReport(Report& report, TagLib::IOStream* stream) {
    TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false,
                            TagLib::AudioProperties::Average);
    if (!file.isValid()) {
        return "not a valid flac file";
    }
    const TagLib::Ogg::XiphComment* xiph = file.xiphComment(false);
    if (!hasContent(xiph)) {
        report << "Xiph Tag\n--------\nno Xiph tag found\n\n";
    } else {
        writeXiphComment(report, *xiph);
    }

    TagLib::ID3v2::Tag* v2 = file.ID3v2Tag(false);
    if (!hasContent(v2)) {
        report << "ID3v2 Tag\n---------\nno ID3v2 tag found\n\n";
    } else {
        writeID3v2Block(report, *v2);
    }

    const TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(false);
    report << "ID3v1 Tag\n---------\n";
    if (!hasContent(v1)) {
        report << "no ID3v1 tag found\n";
    } else {
        writeStandardLines(report, *v1);
    }
    report << "\n\n";

    report << "Images\n--------\n";
    // The list holds pointers to pictures that belong to file, so they have to be used before it
    // goes out of scope.
    const TagLib::List<TagLib::FLAC::Picture*> pictures = file.pictureList();
    if (pictures.isEmpty()) {
        report << "no images found\n";
    }
    for (const TagLib::FLAC::Picture* picture : pictures) {
        report << "image - [" << picture->data().size() << "]" << artworkMark(picture->data())
               << "\n";
    }
    return std::nullopt;
}

}  // namespace

QString HVXTagDescription(const QString& path) {
    using Reader = Error (*)(Report&, TagLib::IOStream*);
    const std::optional<HVXTagLayout> layout = HVXTagLayoutOfFile(path);
    if (!layout) {
        return QStringLiteral("not a mp3, m4a, mp4, wav, or aif(f) file\n");
    }
    // Each layout handled below sets the pointer. A new HVXTagLayout value needs its own case, or
    // the call further down goes through a null pointer.
    Reader reader = nullptr;
    switch (*layout) {
        case HVXTagLayout::MPEG:
            reader = mpegReport;
            break;
        case HVXTagLayout::WAV:
            reader = wavReport;
            break;
        case HVXTagLayout::AIFF:
            reader = aiffReport;
            break;
        case HVXTagLayout::MP4:
            reader = mp4Report;
            break;
        case HVXTagLayout::FLAC:
            reader = flacReport;
            break;
    }
    // The true opens the file read-only, so making a report cannot change it.
    TagLib::FileStream stream(HVXFilePath::toNative(path).constData(), true);
    // Runs before a reader lets TagLib parse the stream. A fault becomes the whole answer and the
    // parse does not start.
    if (const QString fault = HVXTagNestingFault(stream, *layout); !fault.isEmpty()) {
        return fault + '\n';
    }
    Report report;
    // On an error the Report is dropped, including sections already written, and the error line
    // alone is returned.
    if (const Error error = reader(report, &stream)) {
        return QString::fromLatin1(*error) + '\n';
    }
    // fromStdString expects UTF-8, which is what Report collects.
    return QString::fromStdString(report.text());
}

void dprintV2Tag(TagLib::ID3v2::Tag*) {}

void dprintMP4Tag(TagLib::MP4::Tag*) {}
