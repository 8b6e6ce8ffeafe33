#pragma once
/*
 * HVX8IconView: the glyphs of a short text in "MaterialIcons-Regular" at iconFontSize, drawn as
 * one outline centred in the view (then moved by xIconOffset and yIconOffset in y-up geometry:
 * a positive y offset moves it up) and filled with the palette's blue gradient, light blue at the
 * bottom to dark blue at the top. Without the font, or for glyphs the font lacks, nothing is
 * drawn beyond the optional background. The same in both looks.
 */
#include <QPainterPath>
#include <QWidget>
#include <optional>

class HVX8IconView : public QWidget {
    Q_OBJECT
public:
    explicit HVX8IconView(QWidget* parent = nullptr);

    QString iconString() const { return m_iconString; }
    void setIconString(const QString& text);
    double xIconOffset() const { return m_xIconOffset; }
    void setXIconOffset(double offset);
    double yIconOffset() const { return m_yIconOffset; }
    void setYIconOffset(double offset);
    QColor backgroundColor() const { return m_backgroundColor; }
    double iconFontSize() const { return m_iconFontSize; }

    // The outline of the glyphs from (0, 0), or none without the font.
    std::optional<QPainterPath> iconPath() const;
    // The outline moved to where it is drawn in bounds.
    std::optional<QPainterPath> placedIconPath(const QRectF& bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor;
    QString m_iconString;
    double m_iconFontSize = 50;
    double m_xIconOffset = 0;
    double m_yIconOffset = 0;
};
