/*
 * Loads an XML collection file with its entries kept out of the pugixml tree, hands them out on
 * demand and writes the file back from its own bytes where nothing changed. parse puts a numbered
 * processing instruction in place of each split collection's content, and readers and writer
 * follow that number back to the pieces. Piece positions count in m_bytes and marker positions in
 * m_documentBytes, so the two must not be mixed. Entries to be changed live in a second document,
 * which is why changed compares both documents with a fresh parse.
 */
#include "HVXDJCollectionSource.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "HVXDJXml.h"
#include "HVXDJXmlPatch.h"

namespace HVXDJ {

namespace {
// The processing instruction standing for a split collection's entries; its value is the
// collection's number.
constexpr char kMarker[] = "hvx-collection-entries";

// Index 2 gives an instruction whose value is 2, the number markerIndex reads back.
QByteArray markerText(size_t index) {
    return QByteArray("<?") + kMarker + ' ' + QByteArray::number(qulonglong(index)) + "?>";
}

// The view borrows the array's buffer and is valid only while that array lives unchanged.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// The layout of the file as a changed one is written, in UTF-8: a file in UTF-16 or UTF-32 shows
// its line ends and indentation only once decoded.
HVXDJXmlStyle styleOf(const QByteArray& bytes) {
    // Enough for the sample the layout is read from, in the widest encoding.
    constexpr qsizetype kWideSample = qsizetype(1) << 18;
    // The expected first character lets a file without a byte order mark be recognised by how its
    // opening bracket is encoded.
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes, u'<');
    if (!encoding || *encoding == QStringConverter::Utf8) {
        return HVXDJXmlStyle::detect(view(bytes));
    }
    QStringDecoder decoder(*encoding);
    // The sample of 262144 bytes is 131072 units of UTF-16 or 65536 of UTF-32, so the cut does not
    // fall inside a unit.
    const QByteArray text = QString(decoder(bytes.left(kWideSample))).toUtf8();
    return HVXDJXmlStyle::detect(view(text));
}
}  // namespace

// Names holds bare pointers, so its strings must outlive the source. The style is read from
// m_bytes, which works because m_bytes is declared before m_style.
HVXDJCollectionSource::HVXDJCollectionSource(QByteArray bytes, const Names& names)
    : m_bytes(std::move(bytes)), m_names(names), m_style(styleOf(m_bytes)) {}

std::shared_ptr<HVXDJCollectionSource> HVXDJCollectionSource::parse(
    QByteArray bytes, const Names& names, bool split, pugi::xml_parse_result* failure) {
    // The constructor is private, so make_shared could not call it.
    std::shared_ptr<HVXDJCollectionSource> source(
        new HVXDJCollectionSource(std::move(bytes), names));
    // A file that already contains the marker's name is not split, as its own text could be taken
    // for a marker.
    if (split && view(source->m_bytes).find(kMarker) == std::string_view::npos) {
        std::optional<std::vector<HVXDJCollectionContent>> collections =
            hvxSplitCollections(view(source->m_bytes), names.root, names.collection, names.entry);
        if (collections && !collections->empty() && source->parseSplit(std::move(*collections))) {
            return source;
        }
    }
    // A failed parseSplit may leave markers, collections and a document behind. Clearing the
    // collections also makes isSplit false and stops markerIndex from matching any node.
    source->m_collections.clear();
    source->m_markers.clear();
    source->m_documentBytes = source->m_bytes;
    source->m_document = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result result;
    // Only this whole-file parse reports to failure; a split that does not work out just leads
    // here.
    if (!source->parseDocument(*source->m_document, &result)) {
        if (failure) *failure = result;
        return nullptr;
    }
    source->m_utf8 = result.encoding == pugi::encoding_utf8;
    return source;
}

bool HVXDJCollectionSource::parseDocument(pugi::xml_document& into,
                                          pugi::xml_parse_result* result) const {
    *result = into.load_buffer(m_documentBytes.constData(), size_t(m_documentBytes.size()),
                               kHVXDJParseOptions, pugi::encoding_auto);
    return bool(*result);
}

bool HVXDJCollectionSource::parseSplit(std::vector<HVXDJCollectionContent> collections) {
    qint64 entriesSize = 0;
    for (const HVXDJCollectionContent& content : collections) {
        entriesSize += content.end - content.begin;
    }
    // A marker with a one-digit number takes 28 bytes, so 40 for each leaves room for longer
    // numbers.
    m_documentBytes.reserve(m_bytes.size() - entriesSize + qsizetype(collections.size()) * 40);
    qint64 from = 0;
    // The ranges must be in rising order. With content at bytes 100 to 900, the first pass copies
    // bytes 0 to 100, puts the marker at 100 to 128 and continues from 900.
    for (size_t i = 0; i < collections.size(); ++i) {
        m_documentBytes.append(m_bytes.constData() + from, collections[i].begin - from);
        const size_t marker = size_t(m_documentBytes.size());
        m_documentBytes.append(markerText(i));
        m_markers.push_back({marker, size_t(m_documentBytes.size()), false});
        from = collections[i].end;
    }
    m_documentBytes.append(m_bytes.constData() + from, m_bytes.size() - from);
    m_document = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result result;
    if (!parseDocument(*m_document, &result)) return false;
    // Built entries and tracks point into these pieces, so the list must not change once parse has
    // returned the source.
    m_collections = std::move(collections);
    // Entries are checked as they are read; the other pieces only print, so check them now.
    pugi::xml_document scratch;
    for (const HVXDJCollectionContent& content : m_collections) {
        for (const HVXDJCollectionPiece& piece : content.pieces) {
            if (!piece.isEntry && !parsePiece(piece, scratch)) return false;
        }
    }
    return true;
}

bool HVXDJCollectionSource::parsePiece(const HVXDJCollectionPiece& piece,
                                       pugi::xml_document& into) const {
    // Loading replaces what the document held, so nodes from an earlier call with the same
    // document become invalid. parse_fragment lets a lone comment or instruction load without a
    // root element.
    const pugi::xml_parse_result result =
        into.load_buffer(m_bytes.constData() + piece.begin, size_t(piece.size),
                         kHVXDJParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    return result && into.first_child() && !into.first_child().next_sibling() &&
           (!piece.isEntry || into.first_child().type() == pugi::node_element);
}

qsizetype HVXDJCollectionSource::markerIndex(pugi::xml_node node) const {
    if (node.type() != pugi::node_pi || std::strcmp(node.name(), kMarker) != 0) return -1;
    const size_t index = std::strtoul(node.value(), nullptr, 10);
    // An unsplit source has no collections, so every number is out of range there.
    return index < m_collections.size() ? qsizetype(index) : -1;
}

const std::vector<HVXDJCollectionPiece>* HVXDJCollectionSource::pieces(
    pugi::xml_node collection) const {
    const pugi::xml_node marker = collection.first_child();
    const qsizetype index = markerIndex(marker);
    // The marker has to be the only child; otherwise the collection is treated as one whose
    // entries are elements of the document.
    if (index < 0 || marker.next_sibling()) return nullptr;
    return &m_collections[size_t(index)].pieces;
}

qsizetype HVXDJCollectionSource::entryCount(pugi::xml_node root) const {
    qsizetype count = 0;
    for (const pugi::xml_node collection : root.children(m_names.collection)) {
        // Split entries are counted by their flag, without parsing any of them.
        if (const auto* list = pieces(collection)) {
            count += std::count_if(list->begin(), list->end(),
                                   [](const HVXDJCollectionPiece& piece) { return piece.isEntry; });
        } else {
            const auto entries = collection.children(m_names.entry);
            count += qsizetype(std::distance(entries.begin(), entries.end()));
        }
    }
    return count;
}

bool HVXDJCollectionSource::forEachEntry(pugi::xml_node collection,
                                         const EntryVisitor& visit) const {
    const auto* list = pieces(collection);
    if (!list) {
        for (const pugi::xml_node entry : collection.children(m_names.entry)) visit(entry, nullptr);
        return true;
    }
    // One document is reused for all the entries, so an element is valid only during its visit.
    // Whatever must last has to be copied or made with buildEntry.
    pugi::xml_document scratch;
    for (const HVXDJCollectionPiece& piece : *list) {
        if (!piece.isEntry) continue;
        // Entries before the failing one have been visited by then, so false means a partial pass.
        if (!parsePiece(piece, scratch)) return false;
        visit(scratch.first_child(), &piece);
    }
    return true;
}

pugi::xml_node HVXDJCollectionSource::buildEntry(const HVXDJCollectionPiece& piece) {
    // The first byte serves as key because no two pieces begin at the same place.
    if (const pugi::xml_node built = m_built.value(piece.begin).element) return built;
    pugi::xml_document scratch;
    if (!parsePiece(piece, scratch)) return pugi::xml_node();
    if (!m_builtEntries) m_builtEntries = std::make_unique<pugi::xml_document>();
    // The copy is needed because scratch and its nodes are gone on return; elements appended
    // earlier stay valid.
    const pugi::xml_node built = m_builtEntries->append_copy(scratch.first_child());
    m_built.insert(piece.begin, {&piece, built});
    return built;
}

// Compares trees instead of keeping a flag, so an element changed and then changed back counts as
// unchanged. Bytes that fail to parse count as changed.
bool HVXDJCollectionSource::changed() const {
    pugi::xml_document read;
    for (const BuiltEntry& built : m_built) {
        if (!parsePiece(*built.piece, read) || !hvxSameXmlTree(built.element, read.first_child())) {
            return true;
        }
    }
    pugi::xml_parse_result result;
    return !parseDocument(read, &result) || !hvxSameXmlTree(*m_document, read);
}

bool HVXDJCollectionSource::write(QIODevice& device) {
    HVXDJDeviceWriter writer(device);
    if (!changed()) {
        writer.write(m_bytes.constData(), size_t(m_bytes.size()));
        return writer.complete();
    }
    // Expands a marker into its collection's entries while the document is printed; false marks
    // any other node as not handled here.
    const auto substitute = [this](pugi::xml_node node, pugi::xml_writer& out) {
        const qsizetype index = markerIndex(node);
        if (index < 0) return false;
        HVXDJXmlPrinter printer(m_style, out);
        writeCollection(size_t(index), printer);
        return true;
    };
    HVXDJXmlPrinter printer(m_style, writer, substitute);
    if (!m_utf8) {
        // Written in UTF-8, and saying so.
        const pugi::xml_node declaration = m_document->first_child();
        // An encoding is only rewritten, not added, since UTF-8 is what XML assumes without one.
        if (declaration.type() == pugi::node_declaration && declaration.attribute("encoding")) {
            declaration.attribute("encoding").set_value("UTF-8");
        }
        printer.print(*m_document, "");
        return writer.complete();
    }
    pugi::xml_document read;
    pugi::xml_parse_result result;
    // The patch works on the marker version of the file, so the ranges it keeps go through
    // writeDocumentBytes, which puts the entries back.
    HVXDJXmlPatch patch(view(m_documentBytes), printer,
                        [&](size_t begin, size_t end) { writeDocumentBytes(begin, end, printer); });
    // The fallback prints from the beginning, so it relies on writeDocument having put out nothing
    // when it gives false.
    if (!parseDocument(read, &result) || !patch.writeDocument(*m_document, read)) {
        printer.print(*m_document, "");
    }
    return writer.complete();
}

void HVXDJCollectionSource::writeDocumentBytes(size_t begin, size_t end,
                                               HVXDJXmlPrinter& printer) const {
    const std::string_view bytes = view(m_documentBytes);
    for (size_t i = 0; i < m_markers.size() && begin < end; ++i) {
        const HVXDJItemSpan& marker = m_markers[i];
        // With a marker at 100 to 128, a request for 50 to 200 writes 50 to 100, the collection,
        // then 128 to 200. A range must not begin inside a marker, or the unsigned length below
        // would wrap.
        if (marker.end <= begin || marker.begin >= end) continue;
        printer.write(bytes.substr(begin, marker.begin - begin));
        writeCollection(i, printer);
        begin = marker.end;
    }
    if (begin < end) printer.write(bytes.substr(begin, end - begin));
}

void HVXDJCollectionSource::writeCollection(size_t index, HVXDJXmlPrinter& printer) const {
    const HVXDJCollectionContent& content = m_collections[index];
    const std::string_view bytes = view(m_bytes);
    HVXDJXmlPatch patch(bytes, printer);
    pugi::xml_document read;
    size_t from = size_t(content.begin);
    for (const HVXDJCollectionPiece& piece : content.pieces) {
        const pugi::xml_node built =
            piece.isEntry ? m_built.value(piece.begin).element : pugi::xml_node();
        // Skipped pieces are not lost: from stays put, so they go out with the next copied
        // stretch. The parse in this test also fills read, which writeElement needs below.
        if (!built || (parsePiece(piece, read) && hvxSameXmlTree(built, read.first_child()))) {
            continue;
        }
        const size_t begin = size_t(piece.begin);
        printer.write(bytes.substr(from, begin - from));
        patch.writeElement(built, read.first_child(), begin, begin + size_t(piece.size));
        // With content at 100 to 900 and one changed entry at 300 of size 50, bytes 100 to 300 are
        // copied, the entry is written, and 350 to 900 follow after the loop.
        from = begin + size_t(piece.size);
    }
    printer.write(bytes.substr(from, size_t(content.end) - from));
}

}  // namespace HVXDJ
