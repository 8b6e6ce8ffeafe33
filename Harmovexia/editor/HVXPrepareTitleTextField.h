#pragma once
/*
 * HVXPrepareTitleTextField: the editor's title, "Artist - Title" on a cyan tab with the artist in
 * the heavier weight, drawn by HVXPrepareTitleTextFieldCell.
 *
 * - No artist: the name alone; no name: one blank. The plain text is the tooltip (none for the
 *   blank). Text that does not fit is cut at the tail.
 * - A stems file (isStemFileURL) shows the stems icon left of the text: the text sits 26 points
 *   right of the bounds inset by 18 (6 points left of it otherwise) and the field asks for 68
 *   points more than its text (36 otherwise).
 * - Fonts: "Circular Std" from the font registry at 22 points, weights Normal and Bold.
 */
#include <QWidget>
#include <memory>

class HVXDataSong;

class HVXPrepareTitleTextFieldCell {
public:
    static constexpr double kTitleInset = 18.0;
    static constexpr double kStemsShift = 26.0;
    static constexpr double kPlainShift = -6.0;

    bool showStemsIcon() const { return m_showStemsIcon; }
    void setShowStemsIcon(bool show) { m_showStemsIcon = show; }
    const QString& artist() const { return m_artist; }
    const QString& text() const { return m_text; }
    // The text to show; its first artistLength characters are the artist's.
    void setText(const QString& text, qsizetype artistLength);

    QRectF titleRectForBounds(const QRectF& bounds) const;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame) const;
    // The width the text needs in its two weights.
    double textWidth() const;
    static QFont font(bool heavy);

private:
    void drawText(QPainter& painter, const QRectF& rect) const;

    bool m_showStemsIcon = false;
    QString m_text = QStringLiteral(" ");
    QString m_artist;
};

class HVXPrepareTitleTextField : public QWidget {
    Q_OBJECT
public:
    explicit HVXPrepareTitleTextField(QWidget* parent = nullptr);
    ~HVXPrepareTitleTextField() override;

    const std::shared_ptr<HVXDataSong>& dataSong() const { return m_dataSong; }
    // The editor's song: rebuilds the text and the stems icon.
    void setDataSong(std::shared_ptr<HVXDataSong> song);
    void updateStringValue();

    const HVXPrepareTitleTextFieldCell& cell() const { return m_cell; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HVXPrepareTitleTextFieldCell m_cell;
    std::shared_ptr<HVXDataSong> m_dataSong;
};
