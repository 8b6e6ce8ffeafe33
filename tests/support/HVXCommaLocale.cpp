/*
 * Builds a small locale with the localedef program and makes it findable through LOCPATH, keeping
 * the earlier settings for the destructor to put back.
 */
#include "HVXCommaLocale.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <clocale>

namespace {
constexpr char kLocaleName[] = "hvxcomma";
constexpr char kSource[] =
    "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
}  // namespace

// Copied into a string, because a later setlocale() call may overwrite the text it returned.
HVXCommaLocale::HVXCommaLocale() : m_previousNumeric(std::setlocale(LC_NUMERIC, nullptr)) {
    // Tells an unset variable from an empty one, which qgetenv() alone does not.
    m_hadLocalePath = qEnvironmentVariableIsSet("LOCPATH");
    m_previousLocalePath = qgetenv("LOCPATH");
    QFile source(m_folder.filePath("hvxcomma.src"));
    if (!m_folder.isValid() || !source.open(QIODevice::WriteOnly)) return;
    source.write(kSource);
    source.close();
    const QString output = m_folder.filePath(kLocaleName);
    QProcess localedef;
    localedef.start("localedef", {"-c", "-i", source.fileName(), "-f", "ANSI_X3.4-1968", output});
    // The compiled file is the test of success, as localedef can report warnings through its exit
    // code.
    m_compiled = localedef.waitForFinished() && QFileInfo::exists(output + "/LC_NUMERIC");
    if (m_compiled) qputenv("LOCPATH", m_folder.path().toLocal8Bit());
}

HVXCommaLocale::~HVXCommaLocale() {
    std::setlocale(LC_NUMERIC, m_previousNumeric.c_str());
    if (m_hadLocalePath) {
        qputenv("LOCPATH", m_previousLocalePath);
    } else {
        qunsetenv("LOCPATH");
    }
}

bool HVXCommaLocale::apply() {
    return m_compiled && std::setlocale(LC_NUMERIC, kLocaleName) != nullptr;
}
