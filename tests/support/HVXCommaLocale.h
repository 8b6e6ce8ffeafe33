#pragma once
/*
 * A numeric locale with a decimal comma, compiled at run time into a temporary folder, so that
 * locale-dependent formatting is tested whether or not the machine has such locales installed.
 * While the object lives LOCPATH points at that folder; apply() switches LC_NUMERIC to it, and
 * the destructor restores LC_NUMERIC and LOCPATH.
 */
#include <QByteArray>
#include <QTemporaryDir>
#include <string>

class HVXCommaLocale {
public:
    HVXCommaLocale();
    ~HVXCommaLocale();
    HVXCommaLocale(const HVXCommaLocale&) = delete;
    HVXCommaLocale& operator=(const HVXCommaLocale&) = delete;

    // Sets LC_NUMERIC to the comma locale; false when it could not be compiled (no localedef).
    bool apply();

private:
    QTemporaryDir m_folder;
    bool m_compiled = false;
    std::string m_previousNumeric;
    QByteArray m_previousLocalePath;
    bool m_hadLocalePath = false;
};
