#include "PropertyCheckboxesViewController.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QString checkboxName(const QString& property) {
    if (property.isEmpty()) return {};
    return property.front().toLower() + property.mid(1) + QStringLiteral("Checkbox");
}

struct CheckboxTitle {
    const char* property;
    const char* title;
};

constexpr CheckboxTitle kCheckboxes[] = {
    {"Title", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Title")},
    {"Artist", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Artist")},
    {"Album", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Album")},
    {"Genre", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Genre")},
    {"PrimaryComment", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Comment")},
    {"Grouping", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Grouping")},
    {"Key", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Key")},
    {"Energy", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Energy")},
    {"Bpm", QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "BPM")},
};

}  // namespace

const QStringList& PropertyCheckboxesViewController::allProperties() {
    static const QStringList properties{
        "Artist",    "Album", "Title",  "Genre", "Artwork",  "PrimaryComment", "AdditionalComments",
        "Grouping",  "Key",   "Energy", "Bpm",   "HasID3v1", "HasID3v2",       "HasSerato",
        "HasTraktor"};
    return properties;
}

QWidget* PropertyCheckboxesViewController::loadView() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(12);
    m_leftLabel = new QLabel(m_leftLabelText);
    layout->addWidget(m_leftLabel);
    for (const CheckboxTitle& entry : kCheckboxes) {
        auto* box = new QCheckBox(tr(entry.title));
        box->setObjectName(checkboxName(QString::fromLatin1(entry.property)));
        connect(box, &QCheckBox::toggled, this, [this, box] { checkboxStateChanged(box); });
        layout->addWidget(box);
    }
    layout->addStretch();
    return row;
}

void PropertyCheckboxesViewController::setLeftLabelText(const QString& text) {
    m_leftLabelText = text;
    if (m_leftLabel) m_leftLabel->setText(text);
}

QCheckBox* PropertyCheckboxesViewController::checkbox(const QString& property) {
    return view()->findChild<QCheckBox*>(checkboxName(property), Qt::FindDirectChildrenOnly);
}

void PropertyCheckboxesViewController::updateCheckboxes() {
    for (const QString& property : allProperties()) {
        QCheckBox* box = checkbox(property);
        if (!box) continue;
        const bool wanted = m_propertiesToShow.contains(property);
        if (box->isVisibleTo(view()) != wanted) box->setVisible(wanted);
    }
}

void PropertyCheckboxesViewController::checkboxStateChanged(QCheckBox* sender) {
    for (const QString& property : allProperties()) {
        if (checkbox(property) == sender) {
            emit didToggle(property);
            return;
        }
    }
}
