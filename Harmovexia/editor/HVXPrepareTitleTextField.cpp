/*
 * Draws a song's title on a tab shape, the artist in bold and the rest in normal weight, with an
 * icon for stem files. The field turns the song into a text, an artist length and the icon flag;
 * the cell keeps these and does the measuring and drawing. The size hint is worked out from the
 * cell, so a change of text also asks for a new layout.
 */
#include "HVXPrepareTitleTextField.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "HVXDataSongEditorContainerView.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "engine/beatgrid/HVXInterleavedSongFileData.h"
#include "store/HVXDataSong.h"

namespace {
constexpr double kFontSize = 22.0;
constexpr double kTabRadius = 12.0;
constexpr double kStemsExtraWidth = 32.0;
constexpr double kFieldExtraWidth = 36.0;
constexpr double kTextPadding = 4.0;  // the text needs a little more than its advance
const QString kSeparator = QStringLiteral(" - ");

// The stems icon: five stacked bars, one for each track, in the text colour.
void drawStemsIcon(QPainter& painter, const QPointF& origin, const QColor& color) {
    constexpr double kBarWidth = 22.0;
    constexpr double kBarHeight = 2.0;
    constexpr double kBarGap = 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int bar = 0; bar < HVXInterleavedSongFileData::kStemTrackCount; ++bar) {
        painter.drawRoundedRect(
            QRectF(origin.x(), origin.y() + bar * (kBarHeight + kBarGap), kBarWidth, kBarHeight),
            1.0, 1.0);
    }
    painter.restore();
}
}  // namespace

void HVXPrepareTitleTextFieldCell::setText(const QString& text, qsizetype artistLength) {
    m_text = text;
    // The artist has to be the start of the text, because textWidth and drawText take the rest as
    // everything after its length.
    m_artist = text.left(artistLength);
}

QFont HVXPrepareTitleTextFieldCell::font(bool heavy) {
    QFont font = HVXFonts::shared().fontOrSystemFont(QStringLiteral("Circular Std"), kFontSize);
    font.setWeight(heavy ? QFont::Bold : QFont::Normal);
    return font;
}

double HVXPrepareTitleTextFieldCell::textWidth() const {
    return QFontMetricsF(font(true)).horizontalAdvance(m_artist) +
           QFontMetricsF(font(false)).horizontalAdvance(m_text.mid(m_artist.size()));
}

QRectF HVXPrepareTitleTextFieldCell::titleRectForBounds(const QRectF& bounds) const {
    return bounds.adjusted(kTitleInset, 0, -kTitleInset, 0)
        .translated(m_showStemsIcon ? kStemsShift : kPlainShift, -1.0);
}

void HVXPrepareTitleTextFieldCell::drawInteriorWithFrame(QPainter& painter,
                                                         const QRectF& frame) const {
    const double left = frame.left(), top = frame.top(), right = frame.right(),
                 bottom = frame.bottom();
    const double d = 2 * kTabRadius;
    // The outline runs up the left side, round the top left corner, along the top and down round a
    // corner at right - 12, then flares outward to end at the bottom right. The top edge spans
    // left + 12 to right - 24, so a frame under 36 points wide would fold it back on itself.
    QPainterPath tab(QPointF(left, bottom));
    tab.arcTo(QRectF(left, top, d, d), 180, -90);
    tab.arcTo(QRectF(right - 3 * kTabRadius, top, d, d), 90, -90);
    tab.arcTo(QRectF(right - kTabRadius, bottom - d, d, d), 180, 90);
    tab.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(tab, HVXDataSongEditorContainerView::outlineColor());
    painter.restore();

    const QRectF title = titleRectForBounds(frame);
    const QColor textColor(Qt::black);
    // The icon starts 34 points left of the title and is 22 wide, so it ends 12 points before the
    // text.
    if (m_showStemsIcon) drawStemsIcon(painter, title.topLeft() + QPointF(-34, 9), textColor);
    painter.setPen(textColor);
    drawText(painter, title);
}

// The artist in the heavy weight, the rest in the normal one, cut at the tail to fit.
void HVXPrepareTitleTextFieldCell::drawText(QPainter& painter, const QRectF& rect) const {
    const QFont heavy = font(true), normal = font(false);
    const QFontMetricsF heavyMetrics(heavy), normalMetrics(normal);
    // Both weights share this baseline, centred by the normal font's metrics: with centre 15,
    // ascent 20 and descent 6 it is 22.
    const double baseline =
        rect.center().y() + (normalMetrics.ascent() - normalMetrics.descent()) / 2;
    double x = rect.left();
    double room = rect.width();
    if (!m_artist.isEmpty()) {
        const QString artist = heavyMetrics.elidedText(m_artist, Qt::ElideRight, room);
        painter.setFont(heavy);
        painter.drawText(QPointF(x, baseline), artist);
        // A shortened artist has used up the room, so the rest is left out and no second ellipsis
        // appears.
        if (artist != m_artist) return;
        x += heavyMetrics.horizontalAdvance(artist);
        room -= heavyMetrics.horizontalAdvance(artist);
    }
    painter.setFont(normal);
    painter.drawText(QPointF(x, baseline),
                     normalMetrics.elidedText(m_text.mid(m_artist.size()), Qt::ElideRight, room));
}

HVXPrepareTitleTextField::HVXPrepareTitleTextField(QWidget* parent) : QWidget(parent) {}

HVXPrepareTitleTextField::~HVXPrepareTitleTextField() = default;

void HVXPrepareTitleTextField::setDataSong(std::shared_ptr<HVXDataSong> song) {
    m_dataSong = std::move(song);
    // Set before the text, since updateStringValue announces a new size hint and the icon adds 32
    // points to it.
    m_cell.setShowStemsIcon(m_dataSong &&
                            HVXInterleavedSongFileData::isStemFileURL(m_dataSong->fileURL()));
    updateStringValue();
}

void HVXPrepareTitleTextField::updateStringValue() {
    const QString artist = m_dataSong ? m_dataSong->artist() : QString();
    const QString name = m_dataSong ? m_dataSong->name() : QString();
    // An artist without a name counts as no text and leaves the title blank.
    const bool withArtist = !artist.isEmpty() && !name.isEmpty();
    const QString text = withArtist ? artist + kSeparator + name : name;
    if (text.isEmpty()) {
        m_cell.setText(QStringLiteral(" "), 0);
        setToolTip(QString());
    } else {
        // The length leaves out the separator: in "Artist - Song" it is 6, and the dash is drawn
        // in normal weight.
        m_cell.setText(text, withArtist ? artist.size() : 0);
        setToolTip(text);
    }
    updateGeometry();
    update();
}

QSize HVXPrepareTitleTextField::sizeHint() const {
    const double extra = kFieldExtraWidth + (m_cell.showStemsIcon() ? kStemsExtraWidth : 0.0);
    const QFontMetricsF metrics(HVXPrepareTitleTextFieldCell::font(false));
    // Rounded up so the text keeps its full width: a text width of 100.4 gives 140.4, thus 141, or
    // 173 with the icon.
    return QSize(int(std::ceil(m_cell.textWidth() + kTextPadding + extra)),
                 int(std::ceil(metrics.height() + kTextPadding)));
}

void HVXPrepareTitleTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_cell.drawInteriorWithFrame(painter, QRectF(rect()));
}
