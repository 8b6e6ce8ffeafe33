/*
 * Shows one row's artwork and lets the user replace or delete it. Both actions end in setImage,
 * which stages the value, announces the change and refreshes the picture; a chosen file passes
 * through setImageFromFile first. The row is kept only as the represented object, and the image is
 * read from its wrapper each time, so the widget's own copy is just for painting.
 */
#include "ArtworkPopoverViewController.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/theme/HVXPopoverViews.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"
#include "platform/toolkit/HVXBeep.h"

// Paints the popover's artwork, scaled to fit, rounded like the strips.
class ArtworkPopoverViewController::ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent) : QWidget(parent) { setFixedSize(kImageSide, kImageSide); }
    void setImage(const QImage& image) {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is scaled up as well as down: 600 by 300 becomes 240 by 120 and is drawn from
        // (0, 60).
        const QSizeF size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                            size);
        QPainterPath clip;
        // The clip follows the picture and not the square widget, so a wide or tall image has
        // rounded corners too.
        clip.addRoundedRect(target, 2.0, 2.0);
        painter.setClipPath(clip);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// Gives null when nothing, or an object of another type, is represented.
std::shared_ptr<TagEditingFile> ArtworkPopoverViewController::file() const {
    return representedObject().value<std::shared_ptr<TagEditingFile>>();
}

void ArtworkPopoverViewController::setFile(const std::shared_ptr<TagEditingFile>& file) {
    // Has to come before showImage, which reads the row back through file().
    setRepresentedObject(QVariant::fromValue(file));
    showImage();
}

// A missing row, wrapper or image each gives a null image, which the view paints as nothing.
QImage ArtworkPopoverViewController::image() const {
    const std::shared_ptr<TagEditingFile> row = file();
    const auto wrapper = row ? row->wrapper(TagEditingPropertyID::Artwork) : nullptr;
    const QImage* image = wrapper ? wrapper->value().image() : nullptr;
    return image ? *image : QImage();
}

bool ArtworkPopoverViewController::setImage(const QImage& image) {
    const std::shared_ptr<TagEditingFile> row = file();
    const auto wrapper = row ? row->wrapper(TagEditingPropertyID::Artwork) : nullptr;
    if (!wrapper) return false;
    // The value is staged before the change is announced, so a listener that reads the row finds
    // the new artwork.
    wrapper->setValue(image.isNull() ? TagEditingValue() : TagEditingValue::image(image));
    ChangeRegistry& registry = ChangeRegistry::sharedRegistry();
    registry.setHasChanges(true);
    registry.postChange(ChangeRegistry::ChangeKind::made, row.get(),
                        {TagEditingPropertyID::Artwork});
    showImage();
    return true;
}

void ArtworkPopoverViewController::deleteArtwork() {
    if (!setImage(QImage())) HVXBeep();
}

// The controller must be owned by a shared_ptr, or shared_from_this throws. The connection goes
// when the dialog is deleted, and its hold on the controller with it.
QFileDialog* ArtworkPopoverViewController::replaceArtwork(QWidget* dialogParent) {
    auto* dialog = new QFileDialog(dialogParent, tr("Choose Artwork"), QString(),
                                   tr("Images (*.png *.jpg *.jpeg)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog keeps this controller while it is open, as the popover may be gone by then.
    connect(dialog, &QFileDialog::fileSelected, dialog,
            [self = shared_from_this()](const QString& path) {
                if (!path.isEmpty()) self->setImageFromFile(path);
            });
    dialog->open();
    // The dialog deletes itself on closing, so the caller must not use this pointer after that.
    return dialog;
}

bool ArtworkPopoverViewController::setImageFromFile(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    // The null test must come first: setImage takes a null image as a delete, so a file that does
    // not decode would otherwise remove the row's artwork.
    if (image.isNull() || !setImage(image)) {
        HVXBeep();
        return false;
    }
    return true;
}

QWidget* ArtworkPopoverViewController::loadView() {
    auto* view = new HVXPopoverRootView;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    m_imageView = new ImageView(view);
    layout->addWidget(m_imageView, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    const auto button = [view, buttons](const QString& title, const QString& name) {
        auto* button = new TagEditingButton(view);
        button->tagEditingCell().setTitle(title);
        button->setObjectName(name);
        button->setMinimumSize(96, 24);
        buttons->addWidget(button);
        return button;
    };
    auto* replace = button(tr("Replace…"), QStringLiteral("replaceArtwork"));
    auto* remove = button(tr("Delete"), QStringLiteral("deleteArtwork"));
    layout->addLayout(buttons);
    connect(replace, &QAbstractButton::clicked, this,
            [this, view] { replaceArtwork(view->window()->parentWidget()); });
    connect(remove, &QAbstractButton::clicked, this, [this] { deleteArtwork(); });
    // setFile may have run before the view existed, when there was nothing to show the image in.
    showImage();
    return view;
}

void ArtworkPopoverViewController::showImage() {
    // The pointer is null before loadView and again once the view is destroyed, so a change can
    // still be staged without a view.
    if (m_imageView) m_imageView->setImage(image());
}
