/*
 * Carries a change of look down to the text fields below the controls bar. appearanceChanged()
 * starts configureTextFields() on the view itself, which recurses into children that have children
 * of their own and colours the leaves. A leaf's font size decides between rewriting its formatted
 * text and setting a plain text colour. The focused line edit is coloured apart from the rest,
 * through its palette.
 */
#include "HVXAudioControlsView.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "BorderedTextField.h"
#include "HVXAppearance.h"
#include "HVXColors.h"
#include "HVXFonts.h"
#include "HVXMessageView.h"

namespace {

constexpr double kAttributedRecolourAbove = 15.0;

bool isTextField(const QWidget& widget) {
    return qobject_cast<const QLabel*>(&widget) || qobject_cast<const QLineEdit*>(&widget);
}

// A read-only field with the focus does not count as being edited, so it is coloured like any
// other.
bool isBeingEdited(const QWidget& widget) {
    const auto* edit = qobject_cast<const QLineEdit*>(&widget);
    return edit && !edit->isReadOnly() && edit->hasFocus();
}

bool isKeyField(const QWidget& widget) {
    const auto* field = qobject_cast<const BorderedTextField*>(&widget);
    return field && dynamic_cast<const BorderedKeyTextFieldCell*>(&field->cell());
}

// Sets the foreground colour over the whole text, keeping its other formatting.
void recolourFormattedText(QWidget& field, const QColor& color) {
    auto* label = qobject_cast<QLabel*>(&field);
    // Plain text skips the document, which would otherwise replace it with HTML.
    if (label && Qt::mightBeRichText(label->text())) {
        QTextDocument document;
        document.setHtml(label->text());
        QTextCursor cursor(&document);
        cursor.select(QTextCursor::Document);
        QTextCharFormat format;
        format.setForeground(color);
        // Merging changes just the properties set in format, here the foreground, so bold, italic
        // and sizes stay.
        cursor.mergeCharFormat(format);
        label->setText(document.toHtml());
    }
    HVXSetTextColor(field, color);
}

void colourFieldEditor(QWidget* window, bool dark) {
    auto* editor = window ? qobject_cast<QLineEdit*>(window->focusWidget()) : nullptr;
    if (!editor) return;
    // Changing a copy of the editor's own palette keeps its other roles, such as the selection
    // colours.
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, dark ? HVXColors::dark2Color() : QColor(Qt::white));
    palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    editor->setPalette(palette);
}

}  // namespace

void HVXAudioControlsView::configureTextFields(QWidget& view, bool dark) {
    const QColor color = dark ? Qt::white : Qt::black;
    // Direct children only: the recursion reaches deeper ones, so a full search here would visit
    // them repeatedly.
    for (QWidget* child : view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty() ||
            isBeingEdited(*child)) {
            configureTextFields(*child, dark);
            child->update();
            continue;
        }
        if (!isTextField(*child)) {
            child->update();
            continue;
        }
        child->setAutoFillBackground(false);
        // The comparison is strict: a field of exactly 15 points takes the second branch, where
        // key fields are left alone.
        if (HVXFonts::points(child->font()) > kAttributedRecolourAbove)
            recolourFormattedText(*child, color);
        else if (!isKeyField(*child))
            HVXSetTextColor(*child, color);
        colourFieldEditor(window(), dark);
    }
}

void HVXAudioControlsView::appearanceChanged() {
    configureTextFields(*this, HVXAppearance::usingDarkMode());
    update();
}
