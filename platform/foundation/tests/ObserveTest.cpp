/*
 * Exercises Observe, which calls a block with the current value of one named key for as long as
 * the token lives. Two sample objects stand for the two ways of announcing a change: a property's
 * own NOTIFY signal, and a general valueChanged signal that carries the key. The tests cover
 * filtering by key, release, ownership of the observed object, a property without a signal, and
 * HVXUserDefaults as the source.
 */
#include <QObject>
#include <memory>

#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/Observe.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Both properties read the same number, but plain names no NOTIFY signal, so nothing announces its
// changes. Because Q_OBJECT appears in a .cpp, the moc include at the end of the file is needed to
// build.
class HVXObservedSample : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(int plain READ level)
public:
    int level() const { return m_level; }
    void setLevel(int level) {
        m_level = level;
        // Emitted after the store, so an observer that reads the property back gets the new
        // number.
        emit levelChanged(level);
    }

signals:
    void levelChanged(int level);

private:
    int m_level = 0;
};

// Announces every key it changes, as the store's managed objects do.
class HVXManagedSample : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key)
public:
    QString key() const { return m_key; }
    void setValue(const QString& key, const QString& value) {
        // Other keys are announced but their value is dropped, which gives the test a key with a
        // signal and no readable property.
        if (key == QStringLiteral("key")) m_key = value;
        emit valueChanged(key);
    }

signals:
    void valueChanged(const QString& key);

private:
    QString m_key;
};

}  // namespace

TEST(Observe, FollowsOneKeyOfAManagedObject) {
    HVXManagedSample song;
    QVariantList keys;
    QVariantList energies;
    Observe keyToken(&song, QStringLiteral("key"), [&](const QVariant& v) { keys.append(v); });
    Observe energyToken(&song, QStringLiteral("energy"),
                        [&](const QVariant& v) { energies.append(v); });
    // Both tokens watch the same signal, so each block running once shows that the change of the
    // other key was filtered out.
    song.setValue(QStringLiteral("key"), QStringLiteral("8A"));
    song.setValue(QStringLiteral("energy"), QStringLiteral("7"));
    EXPECT_EQ(keys, QVariantList{QStringLiteral("8A")});
    EXPECT_EQ(energies.size(), 1);
    EXPECT_FALSE(energies.first().isValid()) << "a key without a property has no value";
}

TEST(Observe, CallsTheBlockWithTheCurrentValueUntilReleased) {
    HVXObservedSample sample;
    QList<int> seen;
    // Held by pointer so that the token can be destroyed halfway through, before the setLevel(9)
    // that must go unseen.
    auto token = std::make_unique<Observe>(&sample, QStringLiteral("level"),
                                           [&](const QVariant& v) { seen.append(v.toInt()); });
    EXPECT_TRUE(seen.isEmpty()) << "no call at creation";
    sample.setLevel(4);
    sample.setLevel(7);
    token.reset();
    sample.setLevel(9);
    EXPECT_EQ(seen, (QList<int>{4, 7}));
}

TEST(Observe, KeepsASharedObjectAliveAndSurvivesADestroyedPlainOne) {
    auto shared = std::make_shared<HVXObservedSample>();
    std::weak_ptr<HVXObservedSample> weak = shared;
    int calls = 0;
    Observe strong(std::static_pointer_cast<QObject>(shared), QStringLiteral("level"),
                   [&](const QVariant&) { ++calls; });
    // Drops the test's own reference. A weak_ptr owns nothing, so the sample now lives through the
    // token alone; the assertion guards the lock() below, which would otherwise give null.
    shared.reset();
    ASSERT_FALSE(weak.expired());
    weak.lock()->setLevel(1);
    EXPECT_EQ(calls, 1);

    auto plain = std::make_unique<HVXObservedSample>();
    Observe token(plain.get(), QStringLiteral("level"), [&](const QVariant&) { ++calls; });
    // A plain pointer is not owned, so the object dies here while the token lives on. The token
    // must then report null instead of the old address.
    plain.reset();
    EXPECT_EQ(token.objectToObserve(), nullptr);
}

TEST(Observe, PropertyWithoutSignalIsNotObserved) {
    HVXObservedSample sample;
    Observe token(&sample, QStringLiteral("plain"), [](const QVariant&) {});
    EXPECT_FALSE(token.isObserving());
}

TEST_F(HVXTemporaryFolderTest, ObserveFollowsOneUserDefaultsKey) {
    HVXUserDefaults defaults(path(QStringLiteral("settings.ini")));
    defaults.registerDefaults({{QStringLiteral("adjust tempo"), false}});
    QVariantList seen;
    Observe token(&defaults, QStringLiteral("adjust tempo"),
                  [&](const QVariant& v) { seen.append(v); });
    defaults.setBool(QStringLiteral("adjust tempo"), true);
    defaults.setInteger(QStringLiteral("tempo minimum"), 70);
    // Removal counts as a change, because the value falls from the stored true to the registered
    // false. With the unrelated "tempo minimum" ignored, that makes two calls.
    defaults.removeObjectForKey(QStringLiteral("adjust tempo"));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].toBool());
    EXPECT_FALSE(seen[1].toBool()) << "back to the registered value";
}

#include "ObserveTest.moc"
