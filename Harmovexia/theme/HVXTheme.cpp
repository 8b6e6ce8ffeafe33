/*
 * Opens a theme folder and turns the texts in its property list into strings, paths, colours and
 * images. themeAtPath() checks the folder, reads the properties once and builds the object; after
 * that the properties do not change. Accessors look up a key through stringValue(), and file names
 * pass through fileInside() before they are used. The named colour and image accessors go through
 * cachedObjectForKey(), while themeColor(), themeImage() and themePath() do their work anew at
 * each call.
 */
#include "HVXTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <limits>

#include "HVXAppearance.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXPropertyList.h"
#include "platform/foundation/HVXValueAccessors.h"

// Defined only in this source file. std::make_shared needs a public constructor, and code that
// sees just the header's declaration cannot create the tag this constructor asks for.
struct HVXTheme::Opened {};

namespace {

// Has no dot, as QFileInfo::suffix() returns the extension without one.
const QString kExtension = QStringLiteral("hvxtheme");
const QString kPropertiesFile = QStringLiteral("theme.plist");
const QString kImagesFolder = QStringLiteral("images");

// A theme's properties are a few dozen colours and sizes; a larger file is no theme's.
constexpr qint64 kLargestPropertiesFile = 4 * 1024 * 1024;

// The scalar entries of the dictionary in file; empty, with a log line saying why, when it is
// unreadable or not a dictionary.
QVariantMap readProperties(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) return {};
    // Asking for one byte more than the limit tells a file of exactly the limit from a larger one,
    // without loading the whole of a huge file.
    const QByteArray bytes = input.read(kLargestPropertiesFile + 1);
    if (bytes.size() > kLargestPropertiesFile) {
        HVXLog(QStringLiteral("Theme properties '%1' not read: the file is larger than 4 MB")
                   .arg(file));
        return {};
    }
    QString refusal;
    const QVariant list = HVXPropertyListValue(bytes, &refusal);
    if (!refusal.isEmpty())
        HVXLog(QStringLiteral("Theme properties '%1' not read: %2").arg(file, refusal));
    // A value that is no dictionary becomes an empty map here, so the theme still opens, without
    // properties.
    QVariantMap properties = list.toMap();
    properties.removeIf([](const QVariantMap::iterator entry) {
        const int type = entry.value().typeId();
        return type != QMetaType::Bool && type != QMetaType::LongLong &&
               type != QMetaType::Double && type != QMetaType::QString;
    });
    return properties;
}

// Reads an optionally signed decimal integer after white space, saturating at the int range;
// false when no digit follows. pos moves past what was read.
bool scanInt(const QString& text, qsizetype& pos, int& result) {
    qsizetype i = pos;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    const qsizetype firstDigit = i;
    qint64 magnitude = 0;
    // One more than the largest int, so that the magnitude of the smallest int, 2147483648, fits.
    // Capping at every digit keeps magnitude * 10 far inside qint64 however long the number is; a
    // positive value at the cap is then clamped to 2147483647.
    constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        magnitude = std::min(kLimit, magnitude * 10 + (text[i].unicode() - u'0'));
        ++i;
    }
    // A lone sign also ends here. pos and result are still untouched at this point.
    if (i == firstDigit) return false;
    const qint64 value = negative ? -magnitude : magnitude;
    result = int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max()));
    pos = i;
    return true;
}

// A QVariant holding an invalid colour or a null image is itself valid, so these two map such
// results to the invalid QVariant that stands for none.
QVariant orNone(const QColor& color) { return color.isValid() ? QVariant(color) : QVariant(); }
QVariant orNone(const QImage& image) { return image.isNull() ? QVariant() : QVariant(image); }

}  // namespace

std::shared_ptr<HVXTheme> HVXTheme::themeAtPath(const QString& path) {
    const QFileInfo folder(path);
    if (path.isEmpty() || !folder.isDir()) {
        HVXLog(QStringLiteral("No theme at path '%1'").arg(path));
        return nullptr;
    }
    // Cleaning removes a trailing slash, with which the suffix would be empty: "Blue.hvxtheme/"
    // becomes "Blue.hvxtheme". fileInside() also relies on the stored path being clean, as it
    // compares cleaned paths with it.
    const QString cleanPath = QDir::cleanPath(path);
    if (QFileInfo(cleanPath).suffix() != kExtension) {
        HVXLog(QStringLiteral("Folder '%1' is not a theme").arg(path));
        return nullptr;
    }
    return std::make_shared<HVXTheme>(Opened{}, cleanPath,
                                      readProperties(cleanPath + u'/' + kPropertiesFile));
}

HVXTheme::HVXTheme(const Opened&, QString path, QVariantMap properties)
    : m_path(std::move(path)), m_properties(std::move(properties)) {}

// Numbers and booleans are not converted to text: they give an empty string, just as an absent key
// does.
QString HVXTheme::stringValue(const QString& key) const {
    const QVariant value = m_properties.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

int HVXTheme::version() const {
    const qint64 value = HVXIntegerValue(m_properties.value(QStringLiteral("version")));
    // Clamped before narrowing, so a number too large for int stops at the limit instead of
    // wrapping.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

QString HVXTheme::name() const { return stringValue(QStringLiteral("name")); }

QString HVXTheme::specialEditionMessage() const {
    return stringValue(QStringLiteral("specialEditionMessage"));
}

QColor HVXTheme::labelColor() const { return cachedColor(QStringLiteral("labelColor")); }
QColor HVXTheme::tableColor() const { return cachedColor(QStringLiteral("tableColor")); }
QColor HVXTheme::tableLinkColor() const { return cachedColor(QStringLiteral("tableLinkColor")); }
QColor HVXTheme::tableHighLightColor() const {
    return cachedColor(QStringLiteral("tableHighLightColor"));
}
QColor HVXTheme::tableHighLightNoFocusColor() const {
    return cachedColor(QStringLiteral("tableHighLightNoFocusColor"));
}

QImage HVXTheme::tableHighLightBackgroundImage() const {
    return cachedImage(QStringLiteral("tableHighLightBackgroundImage"));
}
QImage HVXTheme::tableHighLightNoFocusBackgroundImage() const {
    return cachedImage(QStringLiteral("tableHighLightNoFocusBackgroundImage"));
}
QImage HVXTheme::tableHeaderBackgroundImage() const {
    return cachedImage(QStringLiteral("tableHeaderBackgroundImage"));
}
QImage HVXTheme::mainThemeImage() const { return cachedImage(QStringLiteral("mainThemeImage")); }
QImage HVXTheme::analysisMessageImage() const {
    return cachedImage(QStringLiteral("analysisMessageImage"));
}

QString HVXTheme::darkVariant(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "pages.v2/top" gives "pages.v2/top-dark".
    // With neither character present both indexes are -1, and the suffix is appended as well.
    if (dot <= slash) return fileName + QStringLiteral("-dark");
    return fileName.left(dot) + QStringLiteral("-dark") + fileName.mid(dot);
}

QString HVXTheme::fileInside(const QString& relative) const {
    const QString file = QDir::cleanPath(m_path + u'/' + relative);
    // The slash in the prefix matters: from "/t/A.hvxtheme", the name "../A.hvxtheme2/x" cleans to
    // "/t/A.hvxtheme2/x", which begins with the folder's path but lies in its neighbour. A name
    // such as "images/../top.html" is accepted, since it cleans to a path inside.
    if (file.startsWith(m_path + u'/')) return file;
    HVXLog(
        QStringLiteral("Theme file '%1' lies outside the theme folder '%2'").arg(relative, m_path));
    return {};
}

QString HVXTheme::themePath(const QString& key) const {
    const QString value = stringValue(key);
    // Without this test an absent key would yield a file called "-dark" in the dark look, and a
    // misleading log line from fileInside() in the light one.
    if (value.isEmpty()) return {};
    return fileInside(HVXAppearance::usingDarkMode() ? darkVariant(value) : value);
}

// Reads three integers one after another, each scan going on where the last stopped: "255 128 0"
// gives about 1.0, 0.502 and 0. Text after the third number is ignored, while a comma between
// numbers makes the scan fail.
QColor HVXTheme::themeColor(const QString& key) const {
    const QString value = stringValue(key);
    if (value.isEmpty()) return {};
    int components[3] = {0, 0, 0};
    qsizetype pos = 0;
    for (int& component : components) {
        if (!scanInt(value, pos, component)) {
            HVXLog(QStringLiteral("error scanning color string '%1' (%2)").arg(value, key));
            return {};
        }
    }
    // Values beyond 0-255 stay as they are (extended RGB).
    return QColor::fromRgbF(float(components[0] / 255.0), float(components[1] / 255.0),
                            float(components[2] / 255.0), 1.0f);
}

QImage HVXTheme::themeImage(const QString& key) const {
    const QString value = stringValue(key);
    if (value.isEmpty()) return {};
    const QString file = fileInside(kImagesFolder + u'/' + value);
    // fileInside() has already logged the refusal.
    if (file.isEmpty()) return {};
    QImage image(file);
    if (image.isNull()) {
        HVXLog(QStringLiteral("image at path '%1' could not be opened (%2)").arg(file, key));
    }
    return image;
}

// Runs valueSelector only when the key has no entry; an invalid result is stored too, and so
// counts as a hit later. Colours and images share the one map, so a key must be used for a single
// kind of value: the first request fixes the type stored under it.
QVariant HVXTheme::cachedObjectForKey(const QString& key,
                                      const ValueSelector& valueSelector) const {
    const auto hit = m_cache.find(key);
    if (hit != m_cache.end()) return hit->second;
    QVariant value = valueSelector(key);
    m_cache.emplace(key, value);
    return value;
}

// An invalid QVariant from the cache converts back to an invalid QColor, and in cachedImage() to a
// null image.
QColor HVXTheme::cachedColor(const QString& key) const {
    return cachedObjectForKey(key, [this](const QString& k) { return orNone(themeColor(k)); })
        .value<QColor>();
}

QImage HVXTheme::cachedImage(const QString& key) const {
    return cachedObjectForKey(key, [this](const QString& k) { return orNone(themeImage(k)); })
        .value<QImage>();
}

QString HVXTheme::description() const {
    const QVariantMap values{{QStringLiteral("path"), m_path},
                             {QStringLiteral("properties"), m_properties}};
    return QStringLiteral("HVXTheme %1")
        .arg(QString::fromUtf8(QJsonDocument::fromVariant(values).toJson(QJsonDocument::Compact)));
}
