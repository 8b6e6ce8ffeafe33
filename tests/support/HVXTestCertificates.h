#pragma once
/*
 * A certificate authority and a server certificate for 127.0.0.1 signed by it, made at run time
 * (P-256 keys, valid for a day) and written as PEM files into a folder.
 */
#include <QString>

struct HVXTestCertificates {
    QString authorityPath;
    QString certificatePath;
    QString keyPath;

    // Empty paths when the files could not be made.
    static HVXTestCertificates makeInFolder(const QString& folder);
};
