# Precompiled headers: each target compiles the standard and Qt headers its sources use most once,
# instead of once per source. Only system headers go in, named with angle brackets, so the
# precompiled header holds no path of this checkout and a compiler cache can share it. Only with
# HVX_PCH (top-level CMakeLists.txt).

set(HVX_PCH_STANDARD
    algorithm array atomic cmath cstdint cstring functional limits map memory mutex optional
    string thread utility vector)
set(HVX_PCH_QT_CORE
    QByteArray QCoreApplication QDateTime QDir QFile QFileInfo QHash QJsonArray QJsonDocument
    QJsonObject QList QObject QPointer QSet QSettings QString QStringList QTimer QUrl QVariant
    QVariantMap)
set(HVX_PCH_QT_GUI
    QColor QFont QFontMetricsF QImage QMouseEvent QPaintEvent QPainter QPainterPath)
set(HVX_PCH_QT_WIDGETS
    QApplication QDialog QHBoxLayout QHeaderView QLabel QLineEdit QMenu QMessageBox QPushButton
    QScrollBar QVBoxLayout QWidget)
set(HVX_PCH_TESTS gtest/gtest.h QSignalSpy QTest)

# hvx_precompile_headers(<target> <links...>)
# Precompiles the header sets the target's direct links make available: the standard library
# always, Qt Core, Gui and Widgets as far as the target links them, GoogleTest and QTest for test
# code. C sources are left as they are.
function(hvx_precompile_headers target)
    if(NOT HVX_PCH)
        return()
    endif()
    set(links ${ARGN})
    set(headers ${HVX_PCH_STANDARD})
    if(Qt6::Widgets IN_LIST links)
        list(APPEND headers ${HVX_PCH_QT_CORE} ${HVX_PCH_QT_GUI} ${HVX_PCH_QT_WIDGETS})
    elseif(Qt6::Gui IN_LIST links)
        list(APPEND headers ${HVX_PCH_QT_CORE} ${HVX_PCH_QT_GUI})
    elseif(Qt6::Core IN_LIST links)
        list(APPEND headers ${HVX_PCH_QT_CORE})
    endif()
    if(GTest::gtest IN_LIST links AND Qt6::Test IN_LIST links)
        list(APPEND headers ${HVX_PCH_TESTS})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:<")
    list(TRANSFORM headers APPEND "$<ANGLE-R>>")
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
