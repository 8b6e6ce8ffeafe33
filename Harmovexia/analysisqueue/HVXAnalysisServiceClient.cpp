#include "HVXAnalysisServiceClient.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "HVXAnalysisServiceTries.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "analysis/HVXKeyTable.h"
#include "analysis/HVXNewKeyAnalyzer.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXJSONWriter.h"
#include "platform/foundation/HVXSaveFile.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/foundation/HVXValueAccessors.h"
#include "platform/toolkit/HVXServiceKeys.h"

namespace {

const char* const kMethod =
    "-[HVXAnalysisServiceClient "
    "analyzeTrack:energy:eliteInfo:tempo:downbeatTime:cuePointStartBeat:preAnalysisScores:error:]";
constexpr int kMaxAttempts = 3;
constexpr double kDefaultTimeout = 60.0;
std::atomic<double> g_timeout{kDefaultTimeout};
constexpr quint64 kMaxEnergyLevel = 10;
constexpr qsizetype kMaxLogNameLength = 120;
// The JSON reader's error: the platform's "corrupt file" code for property lists and JSON.
constexpr qint64 kJSONReadCorruptError = 3840;

QString methodName() { return QString::fromLatin1(kMethod); }

QString jsonText(const QJsonValue& value) {
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson());
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson());
    return value.toVariant().toString();
}

bool isKeywheelCode(const QJsonValue& value) {
    return value.isString() && HVXIndexForKeywheelKey(value.toString()) != HVXNotFound;
}

// A Keywheel code or the code of no key.
bool isStorableKey(const QJsonValue& value) {
    return isKeywheelCode(value) || value == QJsonValue(HVXNoKeyCode);
}

// The entry with an energy level above 10 read as 10.
QVariant withCappedEnergyLevel(const QJsonValue& entry) {
    if (!entry.isObject()) return entry.toVariant();
    QVariantMap map = entry.toObject().toVariantMap();
    const QString key = QStringLiteral("EnergyLevel");
    if (HVXDoubleValue(map.value(key)) > double(kMaxEnergyLevel)) {
        HVXLog(QStringLiteral("Energy level %1 above %2 read as %2")
                   .arg(map.value(key).toString())
                   .arg(kMaxEnergyLevel));
        map.insert(key, qint64(kMaxEnergyLevel));
    }
    return map;
}

QString defaultDateDescription(const QDateTime& date) {
    const int offset = date.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
           QStringLiteral("%1%2%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void writeRequestLog(const QByteArray& json, const std::optional<QVariantMap>& eliteInfo) {
    const QString songName =
        eliteInfo ? eliteInfo->value(QStringLiteral("SongName")).toString() : QString();
    const QString folder = HVXAnalysisRequestsFolderPath(true);
    if (folder.isEmpty()) return;
    const QString path = QDir(folder).filePath(HVXAnalysisRequestLogFileName(songName));
    HVXSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        HVXLog(
            QStringLiteral("Unable to write JSON file to '%1' %2").arg(path, file.errorString()));
    }
}

}  // namespace

std::unique_ptr<HVXAnalysisServiceClient> HVXAnalysisServiceClient::client() {
    return std::make_unique<HVXAnalysisServiceClient>();
}

QByteArray HVXAnalysisServiceClient::requestData(
    const QList<std::shared_ptr<HVXAnalysisSegment>>& segments,
    const QList<std::shared_ptr<HVXEnergySegment>>& energy,
    const std::optional<QVariantMap>& eliteInfo, double tempo, double downbeatTime,
    qint64 cuePointStartBeat, const QList<double>& preAnalysisScores, HVXError* error) {
    if (segments.isEmpty()) {
        HVXLog(QStringLiteral("No segments to analyze"));
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisNoSegmentsError);
        return {};
    }
    QVariantList segmentList;
    for (const auto& segment : segments) segmentList.append(segment->JSONDict());
    auto chronological = segments;
    std::stable_sort(chronological.begin(), chronological.end(),
                     [](const auto& a, const auto& b) { return a->chronologicalCompare(*b) < 0; });
    const auto& last = chronological.constLast();

    QVariantMap request{
        {HVXServicePlatformKey, QStringLiteral("MacOSX")},
        {HVXServiceProductNameKey, QStringLiteral("Harmovexia")},
        {HVXServiceProductVersionKey, QStringLiteral("10.3.0.4828")},
        {QStringLiteral("Segments"), segmentList},
        {QStringLiteral("DurationInSeconds"), last->startTime() + last->length()},
        {QStringLiteral("Tempo"), tempo},
        {QStringLiteral("DownbeatTime"), downbeatTime},
        {QStringLiteral("CuePointStartBeat"), cuePointStartBeat},
        {QStringLiteral("CuePointData"), HVXCuePointDataFromScores(preAnalysisScores)},
        {QStringLiteral("KeyAlgorithmVersion"), HVXNewKeyAnalyzer::algorithmVersion()},
        {QStringLiteral("EnergyAlgorithmVersion"), QStringLiteral("2")},
        {QStringLiteral("CuePointAlgorithmVersion"), QStringLiteral("3")},
    };
    if (!energy.isEmpty()) {
        QVariantList energyList;
        for (const auto& segment : energy) energyList.append(segment->JSONDict());
        request.insert(QStringLiteral("EnergySegmentData"), energyList);
    }
    if (eliteInfo) request.insert(QStringLiteral("EliteData"), *eliteInfo);

    std::optional<QByteArray> json = HVXJSONWriter::indentedData(request);
    if (!json) {
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisInvalidRequestError);
        return {};
    }
    return *std::move(json);
}

void HVXAnalysisServiceClient::setTimeoutInterval(double seconds) {
    g_timeout.store(seconds > 0 ? seconds : kDefaultTimeout);
}

std::optional<HVXAnalysisServiceResult> HVXAnalysisServiceClient::analyzeTrack(
    const QList<std::shared_ptr<HVXAnalysisSegment>>& segments,
    const QList<std::shared_ptr<HVXEnergySegment>>& energy,
    const std::optional<QVariantMap>& eliteInfo, double tempo, double downbeatTime,
    qint64 cuePointStartBeat, const QList<double>& preAnalysisScores, HVXError* error) {
    const QByteArray json = requestData(segments, energy, eliteInfo, tempo, downbeatTime,
                                        cuePointStartBeat, preAnalysisScores, error);
    if (json.isEmpty()) return std::nullopt;
    if (HVXUserDefaults::standardUserDefaults().boolForKey(HVXLogJSONRequestsKey)) {
        writeRequestLog(json, eliteInfo);
    }

    HVXURLRequest request;
    request.url = QUrl(HVXAnalysisServicePath);
    request.method = "POST";
    request.reloadIgnoringCacheData = true;
    request.timeoutInterval = g_timeout.load();
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"User-Agent", "Harmovexia Mac"}};
    request.body = json;
    const HVXServiceExchange exchange = HVXAnalysisServiceTries::send(request, kMaxAttempts);

    if (!exchange.error.isNull()) {
        HVXLog(QStringLiteral("%1 Analysis service error: %2 (%3)")
                   .arg(methodName(), exchange.error.localizedDescription(),
                        exchange.response ? exchange.response->url.toString()
                                          : QStringLiteral("(null)")));
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisTransportError,
                      {{HVXUnderlyingErrorKey, QVariant::fromValue(exchange.error)}});
        return std::nullopt;
    }
    const qint64 status = exchange.response ? exchange.response->statusCode : 0;
    if (status != 200) {
        HVXLog(QStringLiteral("%1 Server status code %2").arg(methodName()).arg(status));
        const QVariant response = exchange.response ? QVariant(exchange.response->dictionary())
                                                    : QVariant::fromValue(nullptr);
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisServerStatusError,
                      {{QStringLiteral("ServerResponse"), response}});
        return std::nullopt;
    }
    if (exchange.data.isEmpty()) {
        HVXLog(QStringLiteral("%1 Analysis service returned no data: %2")
                   .arg(methodName(), exchange.response->url.toString()));
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisNoDataError);
        return std::nullopt;
    }
    return resultFromData(exchange.data, error);
}

std::optional<HVXAnalysisServiceResult> HVXAnalysisServiceClient::resultFromData(
    const QByteArray& data, HVXError* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        HVXLog(QStringLiteral("Unable to decode JSON received from analysis server: %1")
                   .arg(QString::fromUtf8(data.left(4096))));
        HVXError::set(error, HVXCocoaErrorDomain, kJSONReadCorruptError,
                      {{HVXLocalizedDescriptionKey, QStringLiteral("%1 at offset %2")
                                                        .arg(parseError.errorString())
                                                        .arg(parseError.offset)}});
        return std::nullopt;
    }
    const QJsonObject answer = document.object();
    const auto noKeySummary = [&](const QString& line) {
        HVXLog(line);
        QVariantMap userInfo;
        if (answer.contains(QStringLiteral("KeySummary"))) {
            const QJsonValue summary = answer.value(QStringLiteral("KeySummary"));
            userInfo.insert(QStringLiteral("AnalysisSummary"),
                            summary.isNull() ? QVariant::fromValue(nullptr) : summary.toVariant());
        }
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisNoKeySummaryError, userInfo);
        return std::nullopt;
    };
    const QJsonValue summaryValue = answer.value(QStringLiteral("KeySummary"));
    const QJsonObject summary = summaryValue.toObject();
    if (!summaryValue.isObject() || !summary.contains(QStringLiteral("MainKey"))) {
        return noKeySummary(
            QStringLiteral("%1 No key summary found in : %2").arg(methodName(), jsonText(answer)));
    }
    const QJsonValue secondKey = summary.value(QStringLiteral("SecondKey"));
    if (!isStorableKey(summary.value(QStringLiteral("MainKey"))) ||
        (!secondKey.isNull() && !secondKey.isUndefined() && !isKeywheelCode(secondKey))) {
        return noKeySummary(QStringLiteral("%1 No valid key in key summary: %2")
                                .arg(methodName(), jsonText(summary)));
    }

    HVXAnalysisServiceResult result;
    result.keySummary = summary;
    for (const QJsonValue& entry : answer.value(QStringLiteral("Segments")).toArray()) {
        auto segment = HVXAnalysisSegment::segmentWithJSONDictionary(entry.toVariant());
        if (!segment) {
            HVXLog(QStringLiteral("Could not parse analysis segment: %1").arg(jsonText(entry)));
            continue;
        }
        if (!isStorableKey(entry.toObject().value(QStringLiteral("Key")))) {
            HVXLog(QStringLiteral("Skipped analysis segment without a valid key: %1")
                       .arg(jsonText(entry)));
            continue;
        }
        result.segments.append(segment);
    }
    if (result.segments.isEmpty()) {
        HVXLog(QStringLiteral("%1 no valid segments parsed!").arg(methodName()));
        HVXError::set(error, HVXAnalysisDomain, HVXAnalysisNoValidSegmentsError);
        return std::nullopt;
    }
    for (const QJsonValue& entry : answer.value(QStringLiteral("EnergyLevelSegments")).toArray()) {
        auto segment = HVXEnergySegment::segmentWithJSONDictionary(withCappedEnergyLevel(entry));
        if (!segment) {
            HVXLog(QStringLiteral("Could not parse analysis segment: %1").arg(jsonText(entry)));
            continue;
        }
        result.energyLevelSegments.append(segment);
    }
    for (const QJsonValue& entry : answer.value(QStringLiteral("CuePoints")).toArray()) {
        auto cuePoint =
            HVXAnalysisCuePoint::cuePointWithJSONDictionary(withCappedEnergyLevel(entry));
        if (!cuePoint) {
            HVXLog(QStringLiteral("Could not parse cue point: %1").arg(jsonText(entry)));
            continue;
        }
        result.cuePoints.append(cuePoint);
    }
    result.overallEnergy = HVXFloatValue(answer.value(QStringLiteral("OverallEnergy")).toVariant());
    return result;
}

QString HVXCuePointDataFromScores(const QList<double>& scores) {
    const qsizetype count = scores.size();
    if (count == 0) return QString();
    QList<float> values;
    values.reserve(count);
    for (double score : scores) values.append(float(score));
    qsizetype leading = 0;
    while (leading < count && values[leading] == 0.0f) ++leading;
    qsizetype trailing = 0;
    if (leading == count) {
        leading = 0;
    } else {
        while (values[count - 1 - trailing] == 0.0f) ++trailing;
    }
    leading = std::min<qsizetype>(leading, 255);
    trailing = std::min<qsizetype>(trailing, 255);
    if (leading + trailing > count) trailing = count - leading;

    QByteArray bytes;
    bytes.reserve(2 + 4 * (count - leading - trailing));
    bytes.append(char(quint8(leading)));
    bytes.append(char(quint8(trailing)));
    for (qsizetype i = leading; i < count - trailing; ++i) {
        char little[4];
        qToLittleEndian(values[i], little);
        bytes.append(little, 4);
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString HVXAnalysisRequestsFolderPath(bool create) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) return QString();
    const QString path = QDir(documents).filePath(QStringLiteral("Harmovexia/AnalysisRequests"));
    if (!create) return path;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!QDir().mkpath(path)) {
            HVXLog(QStringLiteral("Unable to create directory at '%1' %2")
                       .arg(path, QStringLiteral("(mkpath failed)")));
            return QString();
        }
        return path;
    }
    return info.isDir() ? path : QString();
}

QString HVXAnalysisRequestLogFileName(const QString& songName) {
    QString name = songName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == QLatin1Char('.')) ++dots;
    name.remove(0, dots);
    if (name.size() > kMaxLogNameLength) {
        name.truncate(kMaxLogNameLength);
        if (name.back().isHighSurrogate()) name.chop(1);
    }
    if (name.isEmpty()) {
        name = QStringLiteral("Unknown Song %1")
                   .arg(defaultDateDescription(QDateTime::currentDateTime()));
    }
    return name + QStringLiteral(".txt");
}
