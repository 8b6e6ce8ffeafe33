/*
 * Builds a grid of plate-like buttons and opens a button's web page when a press ends over it.
 * loadView creates the buttons and viewDidLoad then gives them their URLs. Within a button,
 * m_wasSelectedOnMouseDown says that a press is being tracked, while m_isSelected says whether the
 * pointer is over the plate now; the release handler needs both to decide whether to open the
 * page.
 */
#include "SoftwareViewController.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXWebPage.h"

namespace {

constexpr double kPlateRadius = 4.0;

QUrl pageURL(const QString& host, const QString& path = QStringLiteral("/")) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPath(path);
    url.setQuery(SoftwareViewController::campaignQuery());
    return url;
}

}  // namespace

SoftwareButton::SoftwareButton(const QString& title, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The label covers most of the button, so it must let mouse events through for the button's
    // own handlers to get them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    colourTextField();
}

QLabel* SoftwareButton::textField() const { return findChild<QLabel*>(); }

QColor SoftwareButton::plateColor() const {
    if (m_isSelected) return Qt::white;
    QColor plate = HVXColors::darkBlueColor();
    plate.setAlphaF(0.1f);
    return plate;
}

void SoftwareButton::colourTextField() {
    // Null when the button has no label child, hence the check below.
    QLabel* label = textField();
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, plateColor());
    label->setPalette(palette);
}

void SoftwareButton::setIsSelected(bool selected) {
    if (selected == m_isSelected) return;
    // Set before colourTextField, because plateColor reads this flag to choose between white and
    // the tinted plate.
    m_isSelected = selected;
    colourTextField();
    update();
}

void SoftwareButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kPlateRadius, kPlateRadius);
    painter.fillPath(plate, plateColor());
}

void SoftwareButton::mousePressEvent(QMouseEvent* event) {
    // A press outside the rectangle leaves both flags alone, so the moves and the release that
    // follow are ignored.
    if (!rect().contains(event->position().toPoint())) return;
    m_wasSelectedOnMouseDown = true;
    setIsSelected(true);
}

void SoftwareButton::mouseMoveEvent(QMouseEvent* event) {
    if (!m_wasSelectedOnMouseDown) return;
    // Qt keeps sending moves to the pressed widget after the pointer leaves it, so dragging out
    // clears the look and dragging back restores it.
    setIsSelected(rect().contains(event->position().toPoint()));
}

void SoftwareButton::mouseReleaseEvent(QMouseEvent*) {
    if (!m_wasSelectedOnMouseDown) return;
    // The page is opened before the selection is cleared, since m_isSelected is what tells a
    // release over the button from one outside.
    if (m_isSelected) HVXWebPage::open(m_url, this);
    setIsSelected(false);
    m_wasSelectedOnMouseDown = false;
}

QWidget* SoftwareViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("SoftwareView"));
    auto* layout = new QGridLayout(view);
    layout->setSpacing(12);
    m_headerLabel = new QLabel(tr("More from the makers of Harmovexia"), view);
    // The header spans both columns; the five buttons fill rows 1 to 3, the last one alone on the
    // left.
    layout->addWidget(m_headerLabel, 0, 0, 1, 2);
    const auto add = [&](const QString& title, int row, int column) {
        auto* button = new SoftwareButton(title, view);
        button->setMinimumSize(180, 72);
        layout->addWidget(button, row, column);
        return button;
    };
    m_chordlingButton = add(tr("Chordling\nMelodies and chords"), 1, 0);
    m_lustrafyButton = add(tr("Lustrafy\nBetter sounding files"), 1, 1);
    m_blendoraButton = add(tr("Blendora\nBlend songs together"), 2, 0);
    m_tarvonButton = add(tr("Tarvon\nDJ on the go"), 2, 1);
    m_bookButton = add(tr("The Book\nHarmonic mixing"), 3, 0);
    return view;
}

void SoftwareViewController::viewDidLoad() {
    // The button pointers are set in loadView, so this must run after it.
    m_chordlingButton->setUrl(pageURL(QStringLiteral("chordling.harmovexia.com")));
    m_lustrafyButton->setUrl(pageURL(QStringLiteral("www.lustrafy.com")));
    m_blendoraButton->setUrl(pageURL(QStringLiteral("blendora.harmovexia.com")));
    m_tarvonButton->setUrl(pageURL(QStringLiteral("www.tarvon.com")));
    m_bookButton->setUrl(pageURL(QStringLiteral("www.harmovexia.com"), QStringLiteral("/Book/")));
}
