#include "HVXDJCollectionSource.h"

#include <QBuffer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "HVXDJXml.h"

namespace HVXDJ {

namespace {
// The processing instruction standing for a split collection's entries; its value is the
// collection's number.
constexpr char kMarker[] = "hvx-collection-entries";

// A document and the text it was parsed from in place, which it points into.
struct ParsedDocument {
    QByteArray text;
    pugi::xml_document document;
};

std::shared_ptr<pugi::xml_document> parseInPlace(QByteArray text, pugi::xml_parse_result* result) {
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->text = std::move(text);
    *result = parsed->document.load_buffer_inplace(parsed->text.data(), size_t(parsed->text.size()),
                                                   kHVXDJParseOptions, pugi::encoding_auto);
    if (!*result) return nullptr;
    return std::shared_ptr<pugi::xml_document>(parsed, &parsed->document);
}

QByteArray markerText(size_t index) {
    return QByteArray("<?") + kMarker + ' ' + QByteArray::number(qulonglong(index)) + "?>";
}
}  // namespace

HVXDJCollectionSource::HVXDJCollectionSource(QByteArray bytes, const Names& names)
    : m_bytes(std::move(bytes)), m_names(names) {}

std::shared_ptr<HVXDJCollectionSource> HVXDJCollectionSource::parse(
    QByteArray bytes, const Names& names, bool split, pugi::xml_parse_result* failure) {
    std::shared_ptr<HVXDJCollectionSource> source(
        new HVXDJCollectionSource(std::move(bytes), names));
    const std::string_view view(source->m_bytes.constData(), size_t(source->m_bytes.size()));
    if (split && view.find(kMarker) == std::string_view::npos) {
        std::optional<std::vector<HVXDJCollectionContent>> collections =
            hvxSplitCollections(view, names.root, names.collection, names.entry);
        if (collections && !collections->empty() && source->parseSplit(std::move(*collections))) {
            return source;
        }
    }
    source->m_collections.clear();
    pugi::xml_parse_result result;
    source->m_document = parseInPlace(std::exchange(source->m_bytes, QByteArray()), &result);
    if (!source->m_document) {
        if (failure) *failure = result;
        return nullptr;
    }
    return source;
}

bool HVXDJCollectionSource::parseSplit(std::vector<HVXDJCollectionContent> collections) {
    qint64 entriesSize = 0;
    for (const HVXDJCollectionContent& content : collections) {
        entriesSize += content.end - content.begin;
    }
    QByteArray skeleton;
    skeleton.reserve(m_bytes.size() - entriesSize + qsizetype(collections.size()) * 40);
    qint64 from = 0;
    for (size_t i = 0; i < collections.size(); ++i) {
        skeleton.append(m_bytes.constData() + from, collections[i].begin - from);
        skeleton.append(markerText(i));
        from = collections[i].end;
    }
    skeleton.append(m_bytes.constData() + from, m_bytes.size() - from);
    pugi::xml_parse_result result;
    m_document = parseInPlace(std::move(skeleton), &result);
    if (!m_document) return false;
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
    const pugi::xml_parse_result result =
        into.load_buffer(m_bytes.constData() + piece.begin, size_t(piece.size),
                         kHVXDJParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    return result && into.first_child() && !into.first_child().next_sibling() &&
           (!piece.isEntry || into.first_child().type() == pugi::node_element);
}

const std::vector<HVXDJCollectionPiece>* HVXDJCollectionSource::pieces(
    pugi::xml_node collection) const {
    const pugi::xml_node marker = collection.first_child();
    if (marker.type() != pugi::node_pi || std::strcmp(marker.name(), kMarker) != 0 ||
        marker.next_sibling()) {
        return nullptr;
    }
    const size_t index = std::strtoul(marker.value(), nullptr, 10);
    return index < m_collections.size() ? &m_collections[index].pieces : nullptr;
}

qsizetype HVXDJCollectionSource::entryCount(pugi::xml_node root) const {
    qsizetype count = 0;
    for (const pugi::xml_node collection : root.children(m_names.collection)) {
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
    pugi::xml_document scratch;
    for (const HVXDJCollectionPiece& piece : *list) {
        if (!piece.isEntry) continue;
        if (!parsePiece(piece, scratch)) return false;
        visit(scratch.first_child(), &piece);
    }
    return true;
}

pugi::xml_node HVXDJCollectionSource::buildEntry(const HVXDJCollectionPiece& piece) {
    if (const pugi::xml_node built = m_built.value(piece.begin)) return built;
    pugi::xml_document scratch;
    if (!parsePiece(piece, scratch)) return pugi::xml_node();
    if (!m_builtEntries) m_builtEntries = std::make_unique<pugi::xml_document>();
    const pugi::xml_node built = m_builtEntries->append_copy(scratch.first_child());
    m_built.insert(piece.begin, built);
    return built;
}

bool HVXDJCollectionSource::write(QIODevice& device) const {
    // The document without the entries is small: print it whole, then put the entries in
    // place of each marker's line.
    QByteArray text;
    {
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        HVXDJDeviceWriter writer(buffer);
        m_document->save(writer, kHVXDJIndent, kHVXDJFormat, pugi::encoding_utf8);
    }
    HVXDJDeviceWriter writer(device);
    qsizetype from = 0;
    for (size_t i = 0; i < m_collections.size(); ++i) {
        const QByteArray marker = markerText(i);
        const qsizetype at = text.indexOf(marker, from);
        if (at < 0) continue;
        const qsizetype lineStart = text.lastIndexOf('\n', at) + 1;
        writer.write(text.constData() + from, size_t(lineStart - from));
        const unsigned depth = unsigned(at - lineStart) / unsigned(std::strlen(kHVXDJIndent));
        if (!writePieces(writer, m_collections[i].pieces, depth)) return false;
        from = at + marker.size();
        if (from < text.size() && text[from] == '\n') ++from;
    }
    writer.write(text.constData() + from, size_t(text.size() - from));
    return writer.complete();
}

bool HVXDJCollectionSource::writePieces(pugi::xml_writer& writer,
                                        const std::vector<HVXDJCollectionPiece>& pieces,
                                        unsigned depth) const {
    pugi::xml_document scratch;
    for (const HVXDJCollectionPiece& piece : pieces) {
        pugi::xml_node node = piece.isEntry ? m_built.value(piece.begin) : pugi::xml_node();
        if (!node) {
            if (!parsePiece(piece, scratch)) return false;
            node = scratch.first_child();
        }
        node.print(writer, kHVXDJIndent, kHVXDJFormat, pugi::encoding_utf8, depth);
    }
    return true;
}

}  // namespace HVXDJ
