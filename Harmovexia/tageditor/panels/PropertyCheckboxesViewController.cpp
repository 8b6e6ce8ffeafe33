/*
 * Builds the row from a fixed table and afterwards finds its checkboxes by object name alone,
 * without keeping pointers to them. Creation and lookup share checkboxName(), so the two cannot
 * drift apart. Lookup also works in reverse: a toggled box is matched against each property's box
 * to learn which property to announce.
 */
#include "PropertyCheckboxesViewController.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Harmovexia/tageditor/cleanup/TagCleanupCaseChanging.h"

namespace {

QString checkboxName(TagEditingPropertyID property) {
    return capitalizingWords(property.rawValue(), true) + QStringLiteral("Checkbox");
}

struct CheckboxTitle {
    TagEditingPropertyID::Value property;
    const char* title;
};

// The order here is the order in the row. QT_TRANSLATE_NOOP only marks the titles for translation;
// tr() looks them up when the view is built, so the context has to stay the class name.
constexpr CheckboxTitle kCheckboxes[] = {
    {TagEditingPropertyID::Title, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Title")},
    {TagEditingPropertyID::Artist, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Artist")},
    {TagEditingPropertyID::Album, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Album")},
    {TagEditingPropertyID::Genre, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Genre")},
    {TagEditingPropertyID::PrimaryComment,
     QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Comment")},
    {TagEditingPropertyID::Grouping,
     QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Grouping")},
    {TagEditingPropertyID::Key, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Key")},
    {TagEditingPropertyID::Energy, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "Energy")},
    {TagEditingPropertyID::Bpm, QT_TRANSLATE_NOOP("PropertyCheckboxesViewController", "BPM")},
};

}  // namespace

QWidget* PropertyCheckboxesViewController::loadView() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(12);
    m_leftLabel = new QLabel(m_leftLabelText);
    layout->addWidget(m_leftLabel);
    for (const CheckboxTitle& entry : kCheckboxes) {
        auto* box = new QCheckBox(tr(entry.title));
        box->setObjectName(checkboxName(entry.property));
        // Checked before the signal is connected, so building the row announces no toggles.
        box->setChecked(true);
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

QCheckBox* PropertyCheckboxesViewController::checkbox(TagEditingPropertyID property) {
    return view()->findChild<QCheckBox*>(checkboxName(property), Qt::FindDirectChildrenOnly);
}

// Has to be called after setPropertiesToShow, which only stores the list; the view's loading calls
// it once by itself.
void PropertyCheckboxesViewController::updateCheckboxes() {
    for (const TagEditingPropertyID property : TagEditingPropertyID::allProperties()) {
        QCheckBox* box = checkbox(property);
        if (!box) continue;
        const bool wanted = m_propertiesToShow.contains(property);
        // isVisible() would be false for every box while the row itself is not on screen.
        // isVisibleTo() tells whether the box would show along with the row.
        if (box->isVisibleTo(view()) != wanted) box->setVisible(wanted);
    }
}

void PropertyCheckboxesViewController::checkboxStateChanged(QCheckBox* sender) {
    for (const TagEditingPropertyID property : TagEditingPropertyID::allProperties()) {
        // A property without a checkbox yields null, which never equals the sender.
        if (checkbox(property) == sender) {
            emit didToggle(property);
            return;
        }
    }
}
