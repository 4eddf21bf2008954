#pragma once

#include <QString>

// The texts that the device view and the parameters dialog show, each named by
// a fixed key. The lookup holds no wordings of its own: it yields the default
// that the call site passes with the key.
QString LangStr(const QString &Key, const QString &Default);

// A key with the default text that always goes with it.
struct TextKey
{
    const char *key;
    const char *text; // UTF-8
};

QString LangStr(const TextKey &t);

namespace Texts {
// Status line.
const TextKey NoExists{"tvx8_cnf_noexists", "Устройство не обнаружено"};
const TextKey ChanelsReady{"tvx8_cnf_chanelsready", "Устройство подключено"};
// Rows of the parameter table (and the dialog's two field labels).
const TextKey ChanelsCount{"tvx8_cnf_chanelscount", "Количество каналов:"};
const TextKey ChanelsPasswd{"tvx8_cnf_chanelspasswd", "Пароль ручного контроля:"};
const TextKey ChanelSoftTime{"tvx8_cnf_chanelsofttime", "Задержка при коммутации (мс):"};
const TextKey ClkSound{"tvx8_cnf_chanels_clk_sound", "Звуковой сигнал при нажатии:"};
const TextKey LocalMode{"tvx8_cnf_chanels_localmode", "Управление с локальной клавиатуры:"};
const TextKey SoftControl{"tvx8_cnf_chanels_softcontrol", "«Мягкая» коммутация каналов:"};
const TextKey Persist{"tvx8_cnf_chanels_persist", "Восстанавливать значения каналов при включении:"};
const TextKey Yes{"txt_yes", "Да"};
const TextKey No{"txt_no", "Нет"};
// Captions of the dialog's option boxes.
const TextKey ClkSound1{"tvx8_cnf_chanels_clk_sound1", "Звуковой сигнал при нажатии"};
const TextKey LocalMode1{"tvx8_cnf_chanels_localmode1", "Управление с локальной клавиатуры"};
const TextKey Persist1{"tvx8_cnf_chanels_persist1", "Восстанавливать значения каналов при включении"};
const TextKey SoftControl1{"tvx8_cnf_chanels_softcontrol1", "«Мягкая» коммутация каналов"};
} // namespace Texts
