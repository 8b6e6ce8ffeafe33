#pragma once
/*
 * TagTableClipboard: one tag table cell's value on the clipboard, and what a paste finds there.
 *
 * - writeValue replaces the clipboard's content: an image as "image/tiff" and "image/png" data
 *   (what the encoders could make; nothing written when neither could), a text as "text/plain",
 *   a whole number or a boolean (as 1 or 0) as the formatter's text. Nothing, a list of comments
 *   or an image that cannot be encoded writes nothing and answers false.
 * - readContent finds an image in any "image/..." type (or the application's own image data),
 *   decoded from its bytes under the image reader's allocation limit, so a truncated, empty or
 *   oversized image reads none; and the "text/plain" text when there is one (a file list or
 *   HTML alone gives none).
 * Main thread.
 */
#include <QImage>
#include <QString>
#include <optional>

#include "Harmovexia/tageditor/TagEditingValue.h"

class QClipboard;
class QMimeData;
class NumberFormatter;

struct TagTableClipboardContent {
    QImage image;
    std::optional<QString> text;
};

namespace TagTableClipboard {

bool writeValue(const TagEditingValue& value, const NumberFormatter& formatter,
                QClipboard& clipboard);
TagTableClipboardContent readContent(const QMimeData* mimeData);

}  // namespace TagTableClipboard
