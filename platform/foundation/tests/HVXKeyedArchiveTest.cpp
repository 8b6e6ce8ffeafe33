/*
 * Tests archiving an object to CBOR and restoring it through a registry of classes. A small sample
 * class supplies the encoding and decoding, and its registration lets an archive that names it be
 * decoded. The tests then cover a round trip, archives that must yield nothing, and a caller's
 * list of allowed classes.
 */
#include <QCborArray>

#include "platform/foundation/HVXKeyedArchive.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXArchiveSample : public HVXCoding {
public:
    QString archiveClassName() const override { return QStringLiteral("HVXArchiveSample"); }
    void encode(QCborMap& keys) const override { keys.insert(QStringLiteral("tempo"), tempo); }
    static std::shared_ptr<HVXCoding> decode(const QCborMap& keys) {
        // A missing tempo, or one that is not a floating-point value, refuses the archive by
        // returning null instead of leaving the default 0.
        if (!keys.value(QStringLiteral("tempo")).isDouble()) return nullptr;
        auto sample = std::make_shared<HVXArchiveSample>();
        sample->tempo = keys.value(QStringLiteral("tempo")).toDouble();
        return sample;
    }
    double tempo = 0;
};

HVX_REGISTER_ARCHIVE_CLASS(HVXArchiveSample);

}  // namespace

TEST(HVXKeyedArchive, RoundTripsARegisteredClass) {
    HVXArchiveSample sample;
    sample.tempo = 124.5;
    auto decoded = HVXKeyedArchive::unarchive<HVXArchiveSample>(
        HVXKeyedArchive::archivedData(sample));
    ASSERT_TRUE(decoded);
    EXPECT_DOUBLE_EQ(decoded->tempo, 124.5);
}

TEST(HVXKeyedArchive, RefusesUnknownAndMalformedArchives) {
    // Archives are built by hand here as a map with the class name under $class and its fields
    // under $keys.
    QCborMap unknown;
    unknown.insert(QStringLiteral("$class"), QStringLiteral("QFile"));
    unknown.insert(QStringLiteral("$keys"), QCborMap());
    QCborMap wrongKeys;
    wrongKeys.insert(QStringLiteral("$class"), QStringLiteral("HVXArchiveSample"));
    wrongKeys.insert(QStringLiteral("$keys"), QCborMap{{QStringLiteral("tempo"), QStringLiteral("x")}});
    // The truncated row announces a map of two pairs (A2) and ends after the first key.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"unregistered class", QCborValue(unknown).toCbor()},
        {"keys the class refuses", QCborValue(wrongKeys).toCbor()},
        {"truncated CBOR", QByteArray("\xa2\x66$class", 8)},
        {"not CBOR at all", QByteArray("hello, world")},
        {"empty", QByteArray()},
        {"array root", QCborValue(QCborArray{1, 2}).toCbor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(HVXKeyedArchive::unarchive(c.data));
    }
}

TEST(HVXKeyedArchive, HonoursTheAllowedClasses) {
    HVXArchiveSample sample;
    const QByteArray data = HVXKeyedArchive::archivedData(sample);
    // The data is sound and its class is registered, so the list alone causes this refusal.
    EXPECT_FALSE(HVXKeyedArchive::unarchive(data, {QStringLiteral("HVXBeats")}));
    EXPECT_TRUE(HVXKeyedArchive::unarchive(data, {QStringLiteral("HVXArchiveSample")}));
}
