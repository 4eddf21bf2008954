# Qt's headers are most of what a file of ours costs to compile (a hundred
# thousand lines before the file's own). tx8_qt_headers() has a target
# reuse the headers precompiled once for the whole build, of one of two
# kinds: "core" (QtCore) or "widgets" (QtCore, QtGui, QtWidgets).
#
# Each kind is precompiled by a library of its own that holds nothing else,
# so that it has only the macros and flags every user of its kind has too:
# the compiler takes a precompiled header only where they match, and with
# -Werror (-Winvalid-pch) a user that no longer matches fails to build
# instead of going slow unnoticed. -DTX8_PCH=OFF builds without them,
# which shows a file that leans on a header it does not include itself.

# Tried with GCC and clang; the other compilers build without until tried.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(tx8_pch_default ON)
else()
    set(tx8_pch_default OFF)
endif()
option(TX8_PCH "Precompile Qt's headers" ${tx8_pch_default})

set(TX8_CORE_HEADERS <QObject> <QString> <QStringList> <QByteArray> <QList> <QFile> <QFileInfo> <QDir>
    <QElapsedTimer> <QTimer> <QJsonDocument> <QJsonObject> <QJsonArray> <memory> <functional> <vector>)
set(TX8_WIDGET_HEADERS ${TX8_CORE_HEADERS} <QApplication> <QWidget> <QPointer> <QLabel> <QLineEdit>
    <QPushButton> <QComboBox> <QPainter> <QMouseEvent> <QAccessible> <QAccessibleWidget>)

if(TX8_PCH)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tx8_pch_owner.cpp
         CONTENT "// Only the precompiled headers are built from here.\n")
    add_library(tx8_core_pch OBJECT ${CMAKE_BINARY_DIR}/tx8_pch_owner.cpp)
    target_link_libraries(tx8_core_pch PRIVATE Qt6::Core)
    target_precompile_headers(tx8_core_pch PRIVATE ${TX8_CORE_HEADERS})
    if(TARGET Qt6::Widgets)
        add_library(tx8_widgets_pch OBJECT ${CMAKE_BINARY_DIR}/tx8_pch_owner.cpp)
        target_link_libraries(tx8_widgets_pch PRIVATE Qt6::Widgets)
        target_precompile_headers(tx8_widgets_pch PRIVATE ${TX8_WIDGET_HEADERS})
    endif()
    set_target_properties(tx8_core_pch PROPERTIES AUTOMOC OFF)
    if(TARGET tx8_widgets_pch)
        set_target_properties(tx8_widgets_pch PROPERTIES AUTOMOC OFF)
    endif()
endif()

# tx8_qt_headers(core|widgets TARGET...)
function(tx8_qt_headers kind)
    if(NOT TX8_PCH)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM tx8_${kind}_pch)
    endforeach()
endfunction()
