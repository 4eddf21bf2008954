#pragma once

#include <QCoreApplication>
#include <QString>

// The texts that the device view and the parameters dialog show, each named by
// a fixed key. The lookup holds no wordings of its own: it looks the key up in
// the catalogue of the chosen language (context "LangStr", the key as source
// text, the default as its comment, so that a changed default asks for a new
// translation) and yields the default where there is none, as in Russian.
QString LangStr(const QString &Key, const QString &Default);

// A key with the default text that always goes with it. Written with
// QT_TRANSLATE_NOOP3, which gives this very pair, so that lupdate finds the
// keys for the catalogue.
struct TextKey
{
    const char *key;
    const char *text; // UTF-8
};

QString LangStr(const TextKey &t);

namespace Texts {
// Status line.
const TextKey NoExists = QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_noexists", "Устройство не обнаружено");
const TextKey ChanelsReady = QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanelsready", "Устройство подключено");
// Rows of the parameter table (and the dialog's two field labels).
const TextKey ChanelsCount = QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanelscount", "Количество каналов:");
const TextKey ChanelsPasswd = QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanelspasswd", "Пароль ручного контроля:");
const TextKey ChanelSoftTime =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanelsofttime", "Задержка при коммутации (мс):");
const TextKey ClkSound = QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_clk_sound", "Звуковой сигнал при нажатии:");
const TextKey LocalMode =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_localmode", "Управление с локальной клавиатуры:");
const TextKey SoftControl =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_softcontrol", "«Мягкая» коммутация каналов:");
const TextKey Persist =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_persist", "Восстанавливать значения каналов при включении:");
const TextKey Yes = QT_TRANSLATE_NOOP3("LangStr", "txt_yes", "Да");
const TextKey No = QT_TRANSLATE_NOOP3("LangStr", "txt_no", "Нет");
// Captions of the dialog's option boxes.
const TextKey ClkSound1 = QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_clk_sound1", "Звуковой сигнал при нажатии");
const TextKey LocalMode1 =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_localmode1", "Управление с локальной клавиатуры");
const TextKey Persist1 =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_persist1", "Восстанавливать значения каналов при включении");
const TextKey SoftControl1 =
    QT_TRANSLATE_NOOP3("LangStr", "tvx8_cnf_chanels_softcontrol1", "«Мягкая» коммутация каналов");
} // namespace Texts
