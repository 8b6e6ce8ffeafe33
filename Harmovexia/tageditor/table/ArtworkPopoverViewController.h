#pragma once
/*
 * ArtworkPopoverViewController ("ArtworkPopoverView"): the content of the tag table's artwork
 * popover, a large view of a row's artwork with Replace… and Delete.
 *
 * - file is the row edited (the represented object); image is its Artwork wrapper's image.
 * - setImage stages the image (none deletes) in the file's Artwork wrapper, then sets hasChanges
 *   and announces a made change of Artwork; nothing, and false, without a file or Artwork wrapper
 *   (a file whose tag carries no artwork has none).
 * - replaceArtwork opens a file dialog for "png", "jpg" and "jpeg" without blocking; the chosen
 *   file is decoded under the image reader's allocation limit (setImageFromFile). A file that
 *   does not decode, or a row that takes no artwork, beeps and changes nothing; so does Delete
 *   on such a row. A cancelled dialog does nothing.
 * Main thread.
 */
#include <QImage>
#include <QPointer>
#include <memory>

#include "platform/toolkit/HVXViewController.h"

class QFileDialog;
class TagEditingFile;

class ArtworkPopoverViewController
    : public HVXViewController,
      public std::enable_shared_from_this<ArtworkPopoverViewController> {
    Q_OBJECT
public:
    static QString nibName() { return QStringLiteral("ArtworkPopoverView"); }
    static constexpr int kImageSide = 240;

    std::shared_ptr<TagEditingFile> file() const;
    void setFile(const std::shared_ptr<TagEditingFile>& file);
    QImage image() const;
    bool setImage(const QImage& image);

    void deleteArtwork();
    // The dialog's parent is dialogParent (the popover closes while the dialog is up).
    QFileDialog* replaceArtwork(QWidget* dialogParent);
    bool setImageFromFile(const QString& path);

protected:
    QWidget* loadView() override;

private:
    class ImageView;
    void showImage();

    QPointer<ImageView> m_imageView;
};
