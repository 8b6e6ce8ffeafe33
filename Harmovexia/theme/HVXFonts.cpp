/*
 * Maps font names to a family and weight, and checks the family against the font database before
 * handing it out. The constructor fills the table, and registerFolder() adds the names of the
 * program's own files. font(), fontOrSystemFont() and tabularDigitsFont() all resolve names
 * through family(), which caches its answers in m_installed. Registration therefore has to come
 * before the names of those files are asked for.
 */
#include "HVXFonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <array>

#include "platform/foundation/HVXFoundationLog.h"

namespace {

const QString kFallbackFamily = QStringLiteral("DejaVu Sans");

struct OwnFontFile {
    const char* name;
    const char* file;
    int weight;
};

const std::array<OwnFontFile, 2> kOwnFontFiles = {{
    {"Jost-Book", "Jost_400Regular.ttf", 400},
    {"Jost-Medium", "Jost_500Medium.ttf", 500},
}};

}  // namespace

HVXFonts& HVXFonts::shared() {
    static HVXFonts fonts;
    return fonts;
}

HVXFonts::HVXFonts()
    : m_entries{
          {QStringLiteral("MaterialIcons-Regular"), {QStringLiteral("Material Icons"), 400}},
          {QStringLiteral("FontAwesome"), {QStringLiteral("FontAwesome"), 400}},
          {QStringLiteral("Roboto"), {QStringLiteral("Roboto"), 400}},
          {QStringLiteral("Roboto-Medium"), {QStringLiteral("Roboto"), 500}},
          {QStringLiteral("Helvetica Neue"), {kFallbackFamily, 400}},
          {QStringLiteral("HelveticaNeue"), {kFallbackFamily, 400}},
          {QStringLiteral("Helvetica"), {kFallbackFamily, 400}},
          {QStringLiteral("Circular Std"), {kFallbackFamily, 400}},
          {QStringLiteral("CircularStd-Bold"), {kFallbackFamily, 700}},
      } {}

void HVXFonts::registerFolder(const QString& folder) {
    for (const OwnFontFile& own : kOwnFontFiles) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(own.file));
        const int id = QFileInfo::exists(path) ? QFontDatabase::addApplicationFont(path) : -1;
        // An id of -1, from a missing or a refused file, gives an empty list, so both failures end
        // in the branch below.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            HVXLog(QStringLiteral("Could not register the font file %1").arg(path));
            continue;
        }
        // The family comes from the font file itself, and insert() replaces an earlier entry, so
        // registering again leaves one entry per name.
        m_entries.insert(QString::fromLatin1(own.name), {families.first(), own.weight});
    }
    // A family cached as absent would otherwise stay absent after its file was registered.
    m_installed.clear();
}

QString HVXFonts::family(const QString& name) const {
    const auto entry = m_entries.constFind(name);
    if (entry == m_entries.cend() || entry->family.isEmpty()) return {};
    auto installed = m_installed.find(entry->family);
    // The database is asked once per family, so names that share one, such as Roboto and
    // Roboto-Medium, share the answer.
    if (installed == m_installed.end())
        installed = m_installed.insert(entry->family, QFontDatabase::hasFamily(entry->family));
    return *installed ? entry->family : QString();
}

std::optional<QFont> HVXFonts::font(const QString& name, double points) const {
    const QString found = family(name);
    if (found.isEmpty()) return std::nullopt;
    QFont font(found);
    font.setWeight(QFont::Weight(m_entries.value(name).weight));
    setPoints(font, points);
    return font;
}

QFont HVXFonts::fontOrSystemFont(const QString& name, double points) const {
    return font(name, points).value_or(systemFont(points));
}

QFont HVXFonts::tabularDigitsFont(const QFont& font) const {
    const QString roboto = family(QStringLiteral("Roboto"));
    if (roboto.isEmpty()) return font;
    // Copying first keeps the size, weight and italics; only the family changes.
    QFont tabular(font);
    tabular.setFamilies({roboto});
    return tabular;
}

void HVXFonts::setFamily(const QString& name, const QString& family) {
    // A known name keeps its weight, and an unknown one gets a new entry at 400. The cache is
    // keyed by family, so it stays valid.
    m_entries[name].family = family;
}

QFont HVXFonts::systemFont(double points) {
    QFont font = QGuiApplication::font();
    setPoints(font, points);
    return font;
}

void HVXFonts::setPoints(QFont& font, double points) {
    // Qt's logical resolution is 96 dots per inch, so a point size of 3/4 gives one pixel.
    if (points > 0) font.setPointSizeF(points * 0.75);
}

// Undoes setPoints(): a Qt size of 12 gives 12 / 0.75 = 16. pixelSize() is -1 for a font sized in
// points, which selects the second branch.
double HVXFonts::points(const QFont& font) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() / 0.75;
}

bool HVXFonts::hasGlyph(const QFont& font, char32_t character) {
    // Raw fonts are kept by family, weight and italics but not by size, as the one made at 16
    // pixels answers for every size.
    static QHash<QString, QRawFont> rawFonts;
    const QString key = font.family() + QLatin1Char('/') + QString::number(font.weight()) +
                        (font.italic() ? QStringLiteral("i") : QString());
    auto raw = rawFonts.find(key);
    if (raw == rawFonts.end()) {
        QFont sized(font);
        sized.setPixelSize(16);
        raw = rawFonts.insert(key, QRawFont::fromFont(sized));
    }
    return raw->isValid() && raw->supportsCharacter(character);
}
