#pragma once
/*
 * CopyableSong: the rows whose files the copier can copy. fileURLForCopying is the file to copy,
 * empty when the row has no reachable file. Read on the main thread, when a request is made.
 */
#include <QUrl>

class HVXDataSong;
class HVXAnalysisFile;

namespace CopyableSong {

QUrl fileURLForCopying(const HVXDataSong& song);
QUrl fileURLForCopying(HVXAnalysisFile& file);

}  // namespace CopyableSong
