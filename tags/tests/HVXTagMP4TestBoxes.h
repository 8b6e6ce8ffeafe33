#pragma once
// MP4 boxes as a reader other than TagLib walks them, for the tests that build MP4 files and check
// what a save wrote.
#include <QByteArray>
#include <QList>
#include <optional>

struct HVXTestBox {
    QByteArray path;  // the names from the top, joined by '/'
    qsizetype offset = 0;
    qsizetype size = 0;
    qsizetype header = 8;  // 16 for a 64-bit size
    qsizetype end() const { return offset + size; }
    qsizetype body() const { return offset + header; }
};

// Every box of the file in file order, also inside the containers (a "meta" box's children after
// its version and flags, an item list's items one level deep, the boxes of movie and track
// fragments and of the fragment random access index); nothing when a box does not fit in its
// parent or the boxes do not end where the parent does.
std::optional<QList<HVXTestBox>> HVXTestBoxesOf(const QByteArray& file);

// The first box at the path, or null.
const HVXTestBox* HVXTestFindBox(const QList<HVXTestBox>& boxes, const QByteArray& path);

// A box of the name holding body, with a 32-bit size.
QByteArray HVXTestMakeBox(const char* name, const QByteArray& body);

// The file with bytes inserted at offset inside the box at path: the boxes around it grow, and
// the chunk offsets ("stco") of the media data behind it move along.
QByteArray HVXTestInsertIntoBox(const QByteArray& file, const QByteArray& path, qsizetype offset,
                                const QByteArray& bytes);
