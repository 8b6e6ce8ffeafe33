#pragma once
/*
 * ITLibraryExportReader: reads an export handed over piece by piece. The first bytes tell the
 * form: a binary property list is gathered whole and read through libplist; the XML form is
 * parsed as it arrives (ITLibraryXMLExportParser), so its text is never held whole.
 */
#include <QByteArray>
#include <QByteArrayView>
#include <memory>

#include "ITLibrary.h"
#include "ITLibraryExportBuilder.h"
#include "platform/foundation/HVXPropertyListNodes.h"

class ITLibraryXMLExportParser;

class ITLibraryExportReader {
public:
    // expectedSize: the export's size when known, room for a binary list read whole.
    explicit ITLibraryExportReader(qint64 expectedSize = 0);
    ~ITLibraryExportReader();
    ITLibraryExportReader(const ITLibraryExportReader&) = delete;
    ITLibraryExportReader& operator=(const ITLibraryExportReader&) = delete;

    // Reads the next bytes of the export; false once they are found not to be a property list,
    // when the rest need not be read.
    bool addData(QByteArrayView bytes);
    // The library, after the last bytes; null with error set when the bytes are not a property
    // list, its top level is not a dictionary, or a binary list is no shape to be read
    // (HVXBinaryPropertyListShapeOf).
    std::shared_ptr<const ITLibrary> finish(HVXError* error);

private:
    enum class Form { Unknown, XML, Binary };

    bool chooseForm();
    HVXPropertyListShape readBinary();

    const qint64 m_expectedSize;
    Form m_form = Form::Unknown;
    // The first bytes until the form is known; then a binary list whole.
    QByteArray m_bytes;
    ITLibraryExportBuilder m_builder;
    std::unique_ptr<ITLibraryXMLExportParser> m_xml;
    bool m_holdsDictionary = false;
};
