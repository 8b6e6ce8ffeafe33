#pragma once
/*
 * HVXKeywheelControl: the circular key picker. 24 segments in two rings around a white centre
 * disc (minor keys "nA" inside, major keys "nB" outside, key n at n o'clock), each filled with its
 * key's colour and labelled in the "key view option" notation.
 *
 * - Geometry from the bounds: r = min(w, h) / 2 - 10; inner ring 0.28-0.65 r (labels at 0.5 r),
 *   outer ring 0.65-1.0 r (labels at 0.82 r); clicks count inside the rim, 1.07 r. With r <= 0
 *   the control draws nothing and takes no click.
 * - A click on the centre disc clears the selection; on a segment, selectionMode 0 selects only
 *   it (or clears it when it was the selected one), any other mode toggles it. The band between
 *   the wheel and the rim takes clicks and does nothing.
 * - Every change of the selection, by a click or setSelectedKeys, emits selectedKeysChanged and
 *   triggered, and repaints. Selections are Keywheel codes whatever the labels show.
 * - While some key is selected, unselected segments are grey (the inner ring lighter); the
 *   hovered segment gets a darker edge with a soft glow, and a tool tip with its note names in
 *   the Keywheel notation, else its code.
 * - Labels (labels()): at most 13 points in the inner ring with Keywheel codes, 12 with note
 *   names, 15 in the outer ring; a ring whose labels would come closer than 2 points to another
 *   label takes smaller type. Where the inner ring's type would then be smaller than
 *   kReadableLabelSize, a minor key's name ("C#m") gives way to its tonic in lower case ("c#"),
 *   so the two rings never show the same name.
 * A disabled control ignores clicks and pointer movement. Main thread only.
 */
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

class Observe;

// A segment's label as the wheel paints it: its text in its font from a baseline origin, and the
// box its letters fill.
struct HVXKeywheelLabel {
    QString text;
    QFont font;
    QPointF origin;
    QRectF box;
};

class HVXKeywheelSegment {
public:
    HVXKeywheelSegment(const QString& key);

    const QString& key() const { return m_key; }
    const QColor& color() const { return m_color; }
    const QPainterPath& path() const { return m_path; }
    void setPath(const QPainterPath& path) { m_path = path; }
    QPointF center() const { return m_center; }
    void setCenter(const QPointF& center) { m_center = center; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered) { m_hovered = hovered; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    // anyKeySelected: whether the control has a selection, which greys unselected segments.
    void draw(QPainter& painter, const HVXKeywheelLabel& label, bool anyKeySelected) const;
    QColor fillColor(bool anyKeySelected) const;

private:
    QString m_key;
    QColor m_color;
    QPainterPath m_path;
    QPointF m_center;
    bool m_hovered = false;
    bool m_selected = false;
};

class HVXKeywheelControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(
        QStringList selectedKeys READ selectedKeys WRITE setSelectedKeys NOTIFY selectedKeysChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY selectedKeysChanged)
public:
    static constexpr int kSingleSelection = 0;
    static constexpr int kToggleSelection = 1;
    // The least type size of a label, in the points of HVXFonts, that reads at a glance on a
    // 96-dpi screen: the size the Keywheel codes keep on the smallest wheel.
    static constexpr double kReadableLabelSize = 10.0;

    explicit HVXKeywheelControl(QWidget* parent = nullptr);
    ~HVXKeywheelControl() override;

    QStringList selectedKeys() const;
    void setSelectedKeys(const QStringList& keys);
    // The last selected key in segment order; null when none.
    QString selectedKey() const;

    int selectionMode() const { return m_selectionMode; }
    void setSelectionMode(int mode) { m_selectionMode = mode; }
    bool hasLightBackground() const { return m_hasLightBackground; }
    void setHasLightBackground(bool light) { m_hasLightBackground = light; }

    double radius() const { return m_radius; }
    QPointF wheelCenter() const { return m_center; }
    const QPainterPath& rim() const { return m_rim; }
    const QPainterPath& wheel() const { return m_wheel; }
    const QPainterPath& centerDisc() const { return m_centerDisc; }
    const std::vector<HVXKeywheelSegment>& segments() const { return m_segments; }
    const HVXKeywheelSegment* hoveredSegment() const { return m_hoveredSegment; }
    bool containsPoint(const QPointF& point) const;
    // The tool tip for a key: its sharp and flat short names in the Keywheel notation, its code
    // in the others; empty for a key not in the key table.
    static QString toolTipForKey(const QString& key, qint64 notation);
    // The segments' labels in segment order, in the notation, fitted to the current geometry.
    const std::vector<HVXKeywheelLabel>& labels(qint64 notation) const;

    void updateGeometry();

signals:
    void selectedKeysChanged();
    // The control's action: sent after every change of the selection.
    void triggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    HVXKeywheelSegment* segmentAt(const QPointF& point);
    void selectionDidChange();
    void showToolTip(const QString& text, const QPoint& globalPosition);

    std::vector<HVXKeywheelSegment> m_segments;
    int m_selectionMode = kToggleSelection;
    bool m_hasLightBackground = false;
    double m_radius = 0.0;
    QPointF m_center;
    QPainterPath m_rim;
    QPainterPath m_wheel;
    QPainterPath m_centerDisc;
    HVXKeywheelSegment* m_hoveredSegment = nullptr;
    // The labels last fitted, for the notation they were fitted to (-1: none since the geometry
    // changed).
    mutable std::vector<HVXKeywheelLabel> m_labels;
    mutable qint64 m_labelsNotation = -1;
    std::unique_ptr<Observe> m_keyViewOptionObservation;
};
