#pragma once
// Songs made to make a reader reach outside its file or build a huge index, from real ones: an MP3
// whose tag is followed by a playlist or a manifest naming a URL (which a demuxer that guesses
// the format would fetch) before its frames, and an M4A whose sample size table declares far
// more samples than its bytes hold.
#include <QByteArray>
#include <QString>
#include <QtEndian>

// Texts that, after an ID3v2 tag, read as an HTTP live streaming playlist and as a DASH manifest,
// each naming a segment at address.
inline QByteArray HVXPlaylistNaming(const QString& address) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n" +
           address.toUtf8() + "/seg.mp3\n#EXT-X-ENDLIST\n";
}

inline QByteArray HVXManifestNaming(const QString& address) {
    return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
           "type=\"static\" mediaPresentationDuration=\"PT10S\" minBufferTime=\"PT1S\" "
           "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet "
           "mimeType=\"audio/mpeg\"><Representation id=\"1\" bandwidth=\"128000\"><BaseURL>" +
           address.toUtf8() +
           "/seg.mp3</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
}

// mp3 with its ID3v2 tag (if any) replaced by a small one, text following it before the frames.
inline QByteArray HVXWithTextBeforeFrames(const QByteArray& mp3, const QByteArray& text) {
    qsizetype frames = 0;
    if (mp3.startsWith("ID3") && mp3.size() >= 10) {
        const auto byte = [&](int at) { return qsizetype(quint8(mp3[at]) & 0x7f); };
        frames = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
    }
    // ID3v2.3, a TIT2 frame of "Song" (a Latin-1 text after its encoding byte).
    const QByteArray title("TIT2\0\0\0\x05\0\0\0Song", 15);
    QByteArray tag("ID3\x03\0\0\0\0\0", 9);
    tag.append(char(title.size()));
    return tag + title + text + mp3.mid(frames);
}

// m4a with its first sample size table made to declare count samples of one byte each.
inline QByteArray HVXWithDeclaredSamples(QByteArray m4a, quint32 count) {
    const qsizetype table = m4a.indexOf("stsz");
    if (table < 0) return {};
    qToBigEndian<quint32>(1, m4a.data() + table + 8);
    qToBigEndian<quint32>(count, m4a.data() + table + 12);
    return m4a;
}
