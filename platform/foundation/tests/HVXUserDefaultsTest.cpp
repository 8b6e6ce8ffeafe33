/*
 * Checks how HVXUserDefaults layers values: a stored value wins over a registered one, and a
 * registered one over the type's zero. Defaults are parsed from a property list, registered,
 * overridden, synchronized to an ini file and read back by a second instance. Further tests feed
 * it broken lists and broken stored text, using QSettings directly on the same file to plant
 * values and to see what was left there. The temporary folder keeps these files apart from the
 * standard defaults, which the last test covers.
 */
#include <QFile>
#include <QSettings>

#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXTestSupport.h"

namespace {

const QByteArray kDefaultsList = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>key view option</key><integer>3</integer>
    <key>writes id3 tag</key><true/>
    <key>volume</key><real>0.75</real>
    <key>tempo minimum</key><integer>-70</integer>
    <key>id3 tag value</key><string>Key - Energy</string>
    <key>nested</key><dict><key>list</key><array><integer>1</integer><string>two</string></array></dict>
</dict>
</plist>
)";

}  // namespace

class HVXUserDefaultsTest : public HVXTemporaryFolderTest {
protected:
    // Gives the same file on every call within a test, which lets separate HVXUserDefaults and
    // QSettings objects see each other's saved values.
    QString iniPath() const { return path(QStringLiteral("Harmovexia.ini")); }
};

TEST_F(HVXUserDefaultsTest, RegisteredDefaultsFromThePropertyListAreOverriddenByStoredValues) {
    HVXError error;
    const QVariantMap registered = HVXUserDefaults::defaultsFromPropertyList(kDefaultsList, &error);
    ASSERT_TRUE(error.isNull());
    const QVariantList list =
        registered.value(QStringLiteral("nested")).toMap().value(QStringLiteral("list")).toList();
    EXPECT_EQ(list, (QVariantList{qint64(1), QStringLiteral("two")}));

    HVXUserDefaults defaults(iniPath());
    defaults.registerDefaults(registered);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("key view option")), 3);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("writes id3 tag")));
    EXPECT_FLOAT_EQ(defaults.floatForKey(QStringLiteral("volume")), 0.75f);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("tempo minimum")), -70);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("id3 tag value")),
              QStringLiteral("Key - Energy"));
    // A typed read of a missing key gives 0, so it can't tell missing from a stored zero; the
    // invalid variant below can.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("unknown key")), 0);
    EXPECT_FALSE(defaults.valueForKey(QStringLiteral("unknown key")).isValid());

    defaults.setInteger(QStringLiteral("key view option"), 4);
    defaults.setBool(QStringLiteral("writes id3 tag"), false);
    defaults.setFloat(QStringLiteral("volume"), 0.5f);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("key view option")), 4);
    // Must come before the second instance opens the file, since that one reads what has reached
    // the disk. A failure stops the test because the later checks depend on it.
    ASSERT_TRUE(defaults.synchronize());

    // A new start reads what was stored and registers again.
    HVXUserDefaults reopened(iniPath());
    reopened.registerDefaults(registered);
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("key view option")), 4);
    // The registered value is true, so this shows that a stored false counts as a value and isn't
    // taken for a missing one.
    EXPECT_FALSE(reopened.boolForKey(QStringLiteral("writes id3 tag")));
    EXPECT_FLOAT_EQ(reopened.floatForKey(QStringLiteral("volume")), 0.5f);

    // Removing the key drops the stored 4 and uncovers the registered 3.
    reopened.removeObjectForKey(QStringLiteral("key view option"));
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("key view option")), 3);
}

TEST_F(HVXUserDefaultsTest, MalformedPropertyListsGiveNoDefaultsAndAnError) {
    // In order: empty input, plain text, XML cut off inside a dictionary, a well-formed list whose
    // root is an array instead of a dictionary, and a binary header followed by junk. The last
    // passes its length explicitly: 8 header characters plus 3 bytes make 11.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a property list"),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
        QByteArray("<?xml version=\"1.0\"?><plist><array><integer>1</integer></array></plist>"),
        QByteArray("bplist00\xff\xff\xff", 11),
    };
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.toStdString());
        // A fresh error for each input, so one left by an earlier case can't satisfy the check.
        HVXError error;
        EXPECT_TRUE(HVXUserDefaults::defaultsFromPropertyList(data, &error).isEmpty());
        EXPECT_FALSE(error.isNull());
    }
    HVXError error;
    EXPECT_TRUE(
        HVXUserDefaults::defaultsFromPropertyListFile(path(QStringLiteral("none.plist")), &error)
            .isEmpty());
    EXPECT_FALSE(error.isNull());
}

TEST_F(HVXUserDefaultsTest, MalformedStoredValuesFallBackWithoutBeingOverwritten) {
    {
        // The inner scope matters: QSettings writes pending changes when destroyed, so the file is
        // complete before HVXUserDefaults opens it.
        QSettings raw(iniPath(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("tempo maximum"), QStringLiteral("fast"));
        raw.setValue(QStringLiteral("elite"), QStringLiteral("maybe"));
        raw.setValue(QStringLiteral("tempo precision"), QStringLiteral("2"));
        raw.setValue(QStringLiteral("caches waveforms"), QStringLiteral("true"));
    }
    HVXUserDefaults defaults(iniPath());
    // Only "tempo maximum" gets a registered value, so its unreadable text falls back to 140,
    // while "elite" has nothing registered and falls back to false.
    defaults.registerDefaults({{QStringLiteral("tempo maximum"), 140}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("tempo maximum")), 140);
    // The second read repeats the fallback but must not log again; the count below expects the key
    // to be named once.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("tempo maximum")), 140);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(log.count(QStringLiteral("'tempo maximum'")), 1) << log.toStdString();
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("elite")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("tempo precision")), 2);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("caches waveforms")));
    // Had a fallback been put into the settings, this would write it out, and the raw reads below
    // would no longer find the original text.
    defaults.synchronize();

    QSettings raw(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("tempo maximum")).toString(), QStringLiteral("fast"));
    EXPECT_EQ(raw.value(QStringLiteral("elite")).toString(), QStringLiteral("maybe"));
}

TEST(HVXUserDefaults, StandardDefaultsLiveUnderTheXDGConfigFolder) {
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setInteger(QStringLiteral("LaunchCount"), 1);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(
        QFile::exists(HVXTestHome() + QStringLiteral("/.config/Harmovexia/Harmovexia.ini")));
    // The standard instance is shared by the whole process, so the key is taken out again for
    // tests that run later.
    defaults.removeObjectForKey(QStringLiteral("LaunchCount"));
}
