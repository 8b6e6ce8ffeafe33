#include "CopyableSong.h"

#include "Harmovexia/shell/HVXAnalysisFile.h"
#include "store/HVXDataSong.h"

namespace CopyableSong {

QUrl fileURLForCopying(const HVXDataSong& song) { return song.fileURL(); }

QUrl fileURLForCopying(HVXAnalysisFile& file) { return file.fileURL(); }

}  // namespace CopyableSong
