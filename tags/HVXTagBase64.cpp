#include "HVXTagBase64.h"

#include <algorithm>

extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

namespace {
// libb64 counts in int; larger inputs go through in blocks, its state carrying over.
constexpr qsizetype kBlock = 3 * 18 * 4096;
}  // namespace

QByteArray HVXTagEncodeBase64(const QByteArray& bytes) {
    QByteArray text;
    // Four characters per three bytes, a line feed per 72 characters, the final group and feed.
    text.resize((bytes.size() + 2) / 3 * 4 + bytes.size() / 54 + 8);
    base64_encodestate state;
    base64_init_encodestate(&state);
    qsizetype written = 0;
    for (qsizetype offset = 0; offset < bytes.size(); offset += kBlock) {
        const int length = int(std::min(kBlock, bytes.size() - offset));
        written +=
            base64_encode_block(bytes.constData() + offset, length, text.data() + written, &state);
    }
    written += base64_encode_blockend(text.data() + written, &state);
    text.truncate(written);
    return text;
}

QByteArray HVXTagDecodeBase64(const QByteArray& text) {
    QByteArray bytes;
    bytes.resize(text.size() / 4 * 3 + 3);
    base64_decodestate state;
    base64_init_decodestate(&state);
    qsizetype written = 0;
    for (qsizetype offset = 0; offset < text.size(); offset += kBlock) {
        const int length = int(std::min(kBlock, text.size() - offset));
        written +=
            base64_decode_block(text.constData() + offset, length, bytes.data() + written, &state);
    }
    bytes.truncate(written);
    return bytes;
}
