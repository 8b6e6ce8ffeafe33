#pragma once
/*
 * HVXRulerView: the horizontal time ruler above the editor's lanes, in minutes and seconds.
 *
 * - A class-wide unit registry (name → abbreviation, points per unit, step-up and step-down
 *   cycles); "Seconds" ("s", 100, [5, 6], [0.5]) is registered at start. Empty cycles become [2]
 *   and [0.5]; a unit never registered answers none or 0.
 * - The scale is the client view's pointsPerSecond, not the unit's factor; the ruler follows the
 *   horizontal scroll of its scroll view (C, the scrolled x) and the client view's resizes.
 * - Labels every step seconds, the step growing through the unit's step-up cycle until labels
 *   (their width + 75) fit; no tick within 12 points of the right edge; a clear label colour
 *   draws no tick and no label, only the background. A scale of 0 logs one line and draws only
 *   the background.
 * Main thread only.
 */
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class HVXSongView;
class QAbstractScrollArea;

class HVXRulerView : public QWidget {
    Q_OBJECT
public:
    struct Unit {
        QString abbreviation;
        float conversionFactor = 0.0f;
        QList<double> stepUpCycle;
        QList<double> stepDownCycle;
    };
    static constexpr double kOriginOffsetExtra = 6.0;
    static constexpr double kLabelGap = 75.0;
    static constexpr double kRightEdgeClearance = 12.0;

    static void registerUnit(const QString& name, const QString& abbreviation,
                             double unitToPointsConversionFactor, QList<double> stepUpCycle,
                             QList<double> stepDownCycle);
    static std::optional<Unit> unitWithName(const QString& name);
    static QString abbreviationForUnitWithName(const QString& name);
    static double conversionFactorForUnitWithName(const QString& name);
    static QList<double> stepUpCycleForUnitWithName(const QString& name);
    static QList<double> stepDownCycleForUnitWithName(const QString& name);

    // The label step in seconds for a ruler width, scale and label spacing.
    static int labelStep(double width, double pointsPerSecond, double spacing,
                         const QList<double>& stepUpCycle);
    // Where a label of labelWidth over a tick at x starts; first is the tick of the first value.
    static double labelX(double x, double labelWidth, bool first, double width);

    explicit HVXRulerView(QWidget* parent = nullptr);
    ~HVXRulerView() override;

    QString measurementUnits() const { return m_measurementUnits; }
    void setMeasurementUnits(const QString& units) { m_measurementUnits = units; }
    double originOffset() const { return m_originOffset + kOriginOffsetExtra; }
    void setOriginOffset(double offset) { m_originOffset = offset; }

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    QColor labelColor() const;
    void setLabelColor(const QColor& color);

    HVXSongView* clientView() const { return m_clientView; }
    void setClientView(HVXSongView* view);
    // The scroll view whose horizontal scroll the ruler follows.
    void setScrollView(QAbstractScrollArea* scrollView);

    double locationInRulerUnitsForPoint(const QPointF& point) const;
    QString labelForValue(qint64 value) const;
    QFont labelFont() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double scrolledX() const;
    void drawHashMarksAndLabelsInRect(const QRectF& dirty);

    QString m_measurementUnits = QStringLiteral("Seconds");
    double m_originOffset = 0.0;
    QColor m_backgroundColor;
    QColor m_labelColor;
    QPointer<HVXSongView> m_clientView;
    QPointer<QAbstractScrollArea> m_scrollView;
};
