#pragma once
/*
 * HVXTheme: one theme folder, read only. A theme folder is a directory whose extension is exactly
 * "hvxtheme" holding "theme.plist" (an XML or binary property-list dictionary), a folder "images"
 * and whatever files its keys name. A missing or unreadable "theme.plist" gives a theme without
 * properties. Each accessor reads the key equal to its name:
 * - "name", "specialEditionMessage": the stored text; "version": a number or decimal text, as an
 *   int (0 when absent);
 * - "topURL": the full path of the file it names, for the dark look its "-dark" variant
 *   (top.html gives top-dark.html), recomputed at each call;
 * - the colours: "R G B" texts of integers (not clamped to 0-255), parsed once;
 * - the images: file names inside "images", loaded once.
 * A value of the wrong type counts as absent. A file name that would lead outside the theme
 * folder ("..") is refused with one log line. Colours and images are cached per key for the life
 * of the object, failures included, so each bad value is logged once and switching the look
 * changes no cached value. Main thread only.
 */
#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

class HVXTheme {
public:
    // Makes a value for a key; an invalid QVariant stands for none.
    using ValueSelector = std::function<QVariant(const QString& key)>;

    // The theme of the folder at path, or null (logged) when path is no directory or its
    // extension is not "hvxtheme".
    static std::shared_ptr<HVXTheme> themeAtPath(const QString& path);

    const QString& path() const { return m_path; }
    // The contents of "theme.plist" (its scalar values); empty when it could not be read.
    const QVariantMap& properties() const { return m_properties; }

    int version() const;
    QString name() const;
    QString specialEditionMessage() const;
    QString topURL() const { return themePath(QStringLiteral("topURL")); }

    QColor labelColor() const;
    QColor tableColor() const;
    QColor tableLinkColor() const;
    QColor tableHighLightColor() const;
    QColor tableHighLightNoFocusColor() const;

    QImage tableHighLightBackgroundImage() const;
    QImage tableHighLightNoFocusBackgroundImage() const;
    QImage tableHeaderBackgroundImage() const;
    QImage mainThemeImage() const;
    QImage analysisMessageImage() const;

    // Full path of the file the key names (dark variant in the dark look; the file need not
    // exist); empty when the value is absent, empty or leads outside the folder.
    QString themePath(const QString& key) const;
    // The key's "R G B" colour, or an invalid colour (logged when the text does not scan).
    QColor themeColor(const QString& key) const;
    // The image "images/<value>", or a null image (logged when it cannot be loaded).
    QImage themeImage(const QString& key) const;
    // The cached value for the key, made by valueSelector on the first request.
    QVariant cachedObjectForKey(const QString& key, const ValueSelector& valueSelector) const;

    QString description() const;

    // The dark-look variant of a file name relative to the theme folder: "-dark" before the
    // extension of its last component (pages/top.html gives pages/top-dark.html, top gives
    // top-dark).
    static QString darkVariant(const QString& fileName);

    struct Opened;  // only themeAtPath makes themes
    HVXTheme(const Opened&, QString path, QVariantMap properties);

private:
    QString stringValue(const QString& key) const;
    // path/relative when it stays inside the theme folder, else empty (logged).
    QString fileInside(const QString& relative) const;
    QColor cachedColor(const QString& key) const;
    QImage cachedImage(const QString& key) const;

    QString m_path;
    QVariantMap m_properties;
    mutable std::map<QString, QVariant> m_cache;
};
