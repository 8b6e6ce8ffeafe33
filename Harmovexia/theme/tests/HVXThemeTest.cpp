/*
 * Checks how a theme folder is opened and how its property list turns into texts, versions,
 * colours, images and the start page path. The tests write a small folder, open it through
 * themeAtPath and compare the answers together with the log, since a bad value gives an empty
 * answer and in some cases one log line. Colours and images are asked for more than once, to show
 * that both results and failures are kept. The start page path, unlike them, must follow the look
 * on the same theme object. A log capture has to begin before the call it watches, and reading its
 * text ends it.
 */
#include <plist/plist.h>

#include <QFile>
#include <cstdlib>

#include "HVXThemeTestSupport.h"
#include "Harmovexia/theme/HVXTheme.h"
#include "tests/support/HVXHostilePropertyLists.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXThemeTest : public HVXTemporaryFolderTest {
protected:
    // HVXSetDarkMode writes to the standard defaults, which outlive a test, so the key is removed
    // to keep one test's look from reaching the next.
    void TearDown() override {
        HVXUserDefaults::standardUserDefaults().removeObjectForKey(HVXDarkModeEnabledKey);
    }

    // Uses the same t.hvxtheme folder on each call. Opening theme.plist for writing truncates it,
    // so a loop can call this once per row and get a new theme with only that row's entries.
    std::shared_ptr<HVXTheme> themeWith(const QString& body) {
        return HVXTheme::themeAtPath(
            HVXWriteThemeFolder(path(QStringLiteral("t.hvxtheme")), HVXThemePropertyList(body)));
    }
};

QByteArray binaryPropertyList() {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "name", plist_new_string("Binary"));
    // The unsigned call stores -3 as its 64-bit pattern, 18446744073709551613, and the theme must
    // read it back as -3.
    plist_dict_set_item(dict, "version", plist_new_uint(uint64_t(-3)));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // The QByteArray copies the bytes, so the buffer from plist_to_bin can be freed at once.
    // Freeing dict also frees the two nodes, which it took over when they were set.
    const QByteArray data(bytes, qsizetype(length));
    std::free(bytes);
    plist_free(dict);
    return data;
}

}  // namespace

TEST_F(HVXThemeTest, OpensOnlyDirectoriesWithTheExactExtension) {
    QFile plainFile(path(QStringLiteral("file.hvxtheme")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    HVXWriteThemeFolder(path(QStringLiteral("Upper.HVXTHEME")), {});
    HVXWriteThemeFolder(path(QStringLiteral("plain")), {});
    HVXWriteThemeFolder(path(QStringLiteral("ok.hvxtheme")), {});
    const struct {
        QString path;
        bool opens;
        QString logged;
    } rows[] = {
        {path(QStringLiteral("missing.hvxtheme")), false, QStringLiteral("No theme at path '")},
        {path(QStringLiteral("file.hvxtheme")), false, QStringLiteral("No theme at path '")},
        {QString(), false, QStringLiteral("No theme at path ''")},
        {path(QStringLiteral("Upper.HVXTHEME")), false, QStringLiteral("is not a theme")},
        {path(QStringLiteral("plain")), false, QStringLiteral("is not a theme")},
        {path(QStringLiteral("ok.hvxtheme")), true, QString()},
        {path(QStringLiteral("ok.hvxtheme/")), true, QString()},
    };
    // An empty logged text means that opening must succeed in silence. The extension is compared
    // by exact case, and a trailing slash on the path does no harm.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        HVXCapturedLog log;
        const auto theme = HVXTheme::themeAtPath(row.path);
        EXPECT_EQ(bool(theme), row.opens);
        const QString logged = log.text();
        if (row.logged.isEmpty()) {
            EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
        } else {
            EXPECT_TRUE(logged.contains(row.logged)) << logged.toStdString();
        }
    }
}

// Lists refused (too deep, not XML a reader takes, or no theme's size) are logged with the reason;
// the others quietly read as no properties.
TEST_F(HVXThemeTest, ThemeWithoutReadablePropertiesAnswersNothing) {
    struct Row {
        QString name;
        QByteArray plist;
        QString logged;
    };
    // The null array of the first row makes HVXWriteThemeFolder write no theme.plist at all. The
    // garbage row passes its length because its first byte is NUL, which would otherwise end the
    // string. The size row holds 5,242,880 spaces, above the limit of 4 MB.
    QList<Row> rows = {
        {"missing", QByteArray(), {}},
        {"garbage", QByteArray("\x00\x01not a plist", 14), "The property list does not read: "},
        {"array root",
         QByteArray("<plist version=\"1.0\"><array><string>x</string></array></plist>"),
         {}},
        {"5 MB", HVXThemePropertyList(QString(5 * 1024 * 1024, u' ')), "larger than 4 MB"},
    };
    for (const HVXDeepXMLPropertyList& deep : HVXDeepXMLPropertyLists())
        rows.append({QString::fromLatin1(deep.label), deep.list, deep.reason});
    for (int row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row].name.toStdString());
        // A folder for each row keeps one row's theme.plist from being read by another, which
        // matters where a row writes none.
        const QString folder = path(QStringLiteral("%1.hvxtheme").arg(row));
        HVXCapturedLog log;
        const auto theme = HVXTheme::themeAtPath(HVXWriteThemeFolder(folder, rows[row].plist));
        // A bad property list does not stop the folder from opening: the theme exists, and its
        // getters give 0, null or invalid values.
        ASSERT_TRUE(theme);
        EXPECT_TRUE(theme->properties().isEmpty());
        EXPECT_EQ(theme->version(), 0);
        EXPECT_TRUE(theme->name().isNull());
        EXPECT_TRUE(theme->topURL().isNull());
        EXPECT_FALSE(theme->labelColor().isValid());
        EXPECT_TRUE(theme->mainThemeImage().isNull());
        EXPECT_TRUE(rows[row].logged.isEmpty() ? log.text().isEmpty()
                                               : log.text().contains(rows[row].logged))
            << log.text().toStdString();
    }
}

TEST_F(HVXThemeTest, ReadsTextsAndVersionsOfEitherKind) {
    // A version is converted from other kinds: 3.9 is cut to 3, blanks before 4beta are skipped
    // and the letters after the digit ignored, a text without leading digits gives 0, and
    // 99999999999 stops at the largest int. An array gives 0. Texts get no such conversion, as the
    // integer message shows.
    const struct {
        QString versionEntry;
        int version;
    } rows[] = {
        {QStringLiteral("<integer>7</integer>"), 7},
        {QStringLiteral("<integer>-2</integer>"), -2},
        {QStringLiteral("<real>3.9</real>"), 3},
        {QStringLiteral("<string>12</string>"), 12},
        {QStringLiteral("<string>  4beta</string>"), 4},
        {QStringLiteral("<string>beta</string>"), 0},
        {QStringLiteral("<string>99999999999</string>"), 2147483647},
        {QStringLiteral("<true/>"), 1},
        {QStringLiteral("<array><integer>1</integer></array>"), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.versionEntry.toStdString());
        const auto theme =
            themeWith(QStringLiteral("<key>name</key><string>Night</string>"
                                     "<key>specialEditionMessage</key><integer>5</integer>"
                                     "<key>version</key>%1")
                          .arg(row.versionEntry));
        ASSERT_TRUE(theme);
        EXPECT_EQ(theme->version(), row.version);
        EXPECT_EQ(theme->name(), QStringLiteral("Night"));
        EXPECT_TRUE(theme->specialEditionMessage().isNull()) << "a number is not a text";
    }
    const auto binary = HVXTheme::themeAtPath(
        HVXWriteThemeFolder(path(QStringLiteral("bin.hvxtheme")), binaryPropertyList()));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->name(), QStringLiteral("Binary"));
    EXPECT_EQ(binary->version(), -3);
    EXPECT_TRUE(binary->description().contains(binary->path()));
}

TEST_F(HVXThemeTest, ATextHoldingANulIsNoTextInEitherKind) {
    const struct {
        const char* name;
        QByteArray plist;
    } rows[] = {
        {"xml", HVXThemePropertyList(QStringLiteral("<key>name</key><string>a%1b</string>"
                                                    "<key>version</key><integer>2</integer>")
                                         .arg(QChar(0)))},
        {"binary", HVXBinaryPropertyListWithNulString("name")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXCapturedLog log;
        const auto theme = HVXTheme::themeAtPath(HVXWriteThemeFolder(
            path(QString::fromLatin1(row.name) + QStringLiteral(".hvxtheme")), row.plist));
        ASSERT_TRUE(theme);
        EXPECT_TRUE(theme->name().isNull());
        // The version entry beside the bad name must still read as 2, so only the text is dropped
        // and not the whole list. Building a std::string makes this compare characters; two plain
        // literals would compare addresses.
        if (row.name == std::string("xml")) EXPECT_EQ(theme->version(), 2);
        EXPECT_TRUE(log.text().contains(QStringLiteral("holding a NUL")));
    }
}

TEST_F(HVXThemeTest, TopURLFollowsTheLookAndStaysInsideTheFolder) {
    // The dark name gets -dark before the last extension of the last path part: a.b.html becomes
    // a.b-dark.html, while the dot in v1.2/top belongs to the folder, so the suffix goes at the
    // end. A leading slash still counts from the theme folder.
    const struct {
        QString value;
        QString light;
        QString dark;
    } rows[] = {
        {QStringLiteral("top.html"), QStringLiteral("top.html"), QStringLiteral("top-dark.html")},
        {QStringLiteral("pages/top.html"), QStringLiteral("pages/top.html"),
         QStringLiteral("pages/top-dark.html")},
        {QStringLiteral("a.b.html"), QStringLiteral("a.b.html"), QStringLiteral("a.b-dark.html")},
        {QStringLiteral("x.html.html"), QStringLiteral("x.html.html"),
         QStringLiteral("x.html-dark.html")},
        {QStringLiteral("v1.2/top"), QStringLiteral("v1.2/top"), QStringLiteral("v1.2/top-dark")},
        {QStringLiteral("/top.html"), QStringLiteral("top.html"), QStringLiteral("top-dark.html")},
        {QStringLiteral("../outside.html"), QString(), QString()},
        {QStringLiteral("pages/../../outside.html"), QString(), QString()},
        {QStringLiteral(""), QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.toStdString());
        const auto theme =
            themeWith(QStringLiteral("<key>topURL</key><string>%1</string>").arg(row.value));
        ASSERT_TRUE(theme);
        for (const bool dark : {false, true}) {
            // The look changes on one theme object, so topURL must work out its answer again and
            // not keep the first one.
            HVXSetDarkMode(dark);
            const QString relative = dark ? row.dark : row.light;
            HVXCapturedLog log;
            const QString url = theme->topURL();
            if (relative.isEmpty()) {
                EXPECT_TRUE(url.isEmpty()) << url.toStdString();
                // A path that climbs out of the folder is logged in either look, while an empty
                // value is refused without a word.
                EXPECT_EQ(log.text().contains(QStringLiteral("outside the theme folder")),
                          !row.value.isEmpty());
            } else {
                // This test writes none of these pages, so the path is formed without asking
                // whether the file exists.
                EXPECT_EQ(url, theme->path() + u'/' + relative);
            }
        }
    }
}

TEST_F(HVXThemeTest, ColoursScanThreeIntegersOnceEach) {
    // Each number is divided by 255 and not clamped, so 510 gives 2.0 and -51 gives -0.2. Any
    // white space separates, and text after the third number is ignored. A comma stops the scan,
    // so 255,128,0 fails after its first number.
    const struct {
        QString text;
        bool valid;
        float red, green, blue;
        bool logged;
    } rows[] = {
        {QStringLiteral("255 128 0"), true, 1.0f, 128 / 255.0f, 0.0f, false},
        {QStringLiteral(" 1\n2\t3 extra"), true, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, false},
        {QStringLiteral("510 -51 +0"), true, 2.0f, -0.2f, 0.0f, false},
        {QStringLiteral("255,128,0"), false, 0, 0, 0, true},
        {QStringLiteral("12 34"), false, 0, 0, 0, true},
        {QStringLiteral("red"), false, 0, 0, 0, true},
        {QStringLiteral(""), false, 0, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const auto theme =
            themeWith(QStringLiteral("<key>tableColor</key><string>%1</string>").arg(row.text));
        ASSERT_TRUE(theme);
        HVXCapturedLog log;
        const QColor first = theme->tableColor();
        const QColor second = theme->tableColor();
        const QString logged = log.text();
        ASSERT_EQ(first.isValid(), row.valid);
        EXPECT_EQ(first, second);
        // Two calls were made, so a count of 1 shows that the failed scan is remembered and not
        // repeated.
        EXPECT_EQ(logged.count(QStringLiteral("error scanning color string")), row.logged ? 1 : 0)
            << logged.toStdString();
        if (row.logged) {
            EXPECT_TRUE(logged.contains(QStringLiteral("(tableColor)")));
        }
        if (!row.valid) continue;
        // QColor keeps its components in 16 bits, so a fraction such as 128 / 255 comes back close
        // but not exact.
        EXPECT_NEAR(first.redF(), row.red, 1e-3);
        EXPECT_NEAR(first.greenF(), row.green, 1e-3);
        EXPECT_NEAR(first.blueF(), row.blue, 1e-3);
        EXPECT_FLOAT_EQ(first.alphaF(), 1.0f);
    }
}

TEST_F(HVXThemeTest, ImagesLoadOnceFromTheImagesFolder) {
    // Names are resolved from the images folder. ../../img.hvxtheme/images/main.png climbs out but
    // ends inside the theme, so it is allowed; ../../outside.png ends beside the theme folder and
    // is refused.
    const QString folder = HVXWriteThemeFolder(
        path(QStringLiteral("img.hvxtheme")),
        HVXThemePropertyList(QStringLiteral(
            "<key>mainThemeImage</key><string>main.png</string>"
            "<key>tableHeaderBackgroundImage</key><string>missing.png</string>"
            "<key>analysisMessageImage</key><string>../../img.hvxtheme/images/main.png</string>"
            "<key>tableHighLightBackgroundImage</key><string>../../outside.png</string>")));
    HVXWriteThemeImage(folder + QStringLiteral("/images/main.png"), Qt::red);
    // The outside image really exists, so its refusal below is due to where it lies and not to a
    // missing file.
    HVXWriteThemeImage(path(QStringLiteral("outside.png")), Qt::green);
    const auto theme = HVXTheme::themeAtPath(folder);
    ASSERT_TRUE(theme);

    // Capture starts after the theme is opened, so the lines counted below come from asking for
    // the images.
    HVXCapturedLog log;
    HVXSetDarkMode(false);
    const QImage main = theme->mainThemeImage();
    ASSERT_FALSE(main.isNull());
    EXPECT_EQ(main.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(theme->analysisMessageImage().isNull()) << "leaves and re-enters the folder";
    EXPECT_TRUE(theme->tableHeaderBackgroundImage().isNull());
    EXPECT_TRUE(theme->tableHeaderBackgroundImage().isNull());
    EXPECT_TRUE(theme->tableHighLightBackgroundImage().isNull());

    // Cached for the life of the theme, whatever the look and the files do meanwhile.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/images/main.png")));
    HVXSetDarkMode(true);
    EXPECT_EQ(theme->mainThemeImage(), main);
    const QString logged = log.text();
    // missing.png was asked for twice and logged once, so a failed load is cached too. The single
    // line about leaving the folder belongs to outside.png, so the path that re-enters the theme
    // is not logged.
    EXPECT_EQ(logged.count(QStringLiteral("could not be opened")), 1) << logged.toStdString();
    EXPECT_TRUE(logged.contains(folder + QStringLiteral("/images/missing.png")));
    EXPECT_TRUE(logged.contains(QStringLiteral("(tableHeaderBackgroundImage)")));
    EXPECT_EQ(logged.count(QStringLiteral("outside the theme folder")), 1) << logged.toStdString();
}

TEST_F(HVXThemeTest, CacheKeepsMissesAndIgnoresTheLook) {
    const auto theme = themeWith(QStringLiteral("<key>labelColor</key><string>0 0 255</string>"));
    ASSERT_TRUE(theme);
    int calls = 0;
    // Takes the place of a real loader and finds nothing. The invalid QVariant must still be
    // stored under the key, or the second lookup would raise calls to 2.
    const auto count = [&](const QString&) {
        ++calls;
        return QVariant();
    };
    EXPECT_FALSE(theme->cachedObjectForKey(QStringLiteral("anything"), count).isValid());
    EXPECT_FALSE(theme->cachedObjectForKey(QStringLiteral("anything"), count).isValid());
    EXPECT_EQ(calls, 1) << "a miss is cached too";

    HVXSetDarkMode(false);
    const QColor light = theme->labelColor();
    HVXSetDarkMode(true);
    // The colour was first read in the light look and must come back unchanged in the dark one,
    // since the cache key does not include the look.
    EXPECT_EQ(theme->labelColor(), light);
    EXPECT_EQ(light, QColor(0, 0, 255));
}
