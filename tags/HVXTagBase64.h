#pragma once
/*
 * Base64 of the tag payloads, through libb64: the standard alphabet with "=" padding, a line feed
 * after every 72 characters and one at the end. Decoding skips every byte outside the alphabet.
 */
#include <QByteArray>

QByteArray HVXTagEncodeBase64(const QByteArray& bytes);
QByteArray HVXTagDecodeBase64(const QByteArray& text);
