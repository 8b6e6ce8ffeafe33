/*
 * Pairs each original piece with the first free written piece that sameAs accepts, then appends
 * the written pieces left over; an original without a match is dropped.
 */
#include "HVXTagPieceKeeping.h"

std::vector<TagLib::ByteVector> HVXTagKeepOriginalPieces(
    const std::vector<TagLib::ByteVector>& written, const std::vector<TagLib::ByteVector>& original,
    const std::function<bool(const TagLib::ByteVector& original,
                             const TagLib::ByteVector& written)>& sameAs) {
    // Lets a written piece be paired once only, so the result has as many pieces as written.
    std::vector<bool> placed(written.size(), false);
    std::vector<TagLib::ByteVector> pieces;
    for (const TagLib::ByteVector& piece : original) {
        for (size_t i = 0; i < written.size(); ++i) {
            if (!placed[i] && sameAs(piece, written[i])) {
                placed[i] = true;
                pieces.push_back(piece);
                break;
            }
        }
    }
    for (size_t i = 0; i < written.size(); ++i) {
        if (!placed[i]) {
            pieces.push_back(written[i]);
        }
    }
    return pieces;
}
