<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru_RU">
<context>
    <name>Accessibility</name>
    <message>
        <source>tx8Test — настройка коммутатора Mirvex Tarnix</source>
        <translation>tx8Test — Mirvex Tarnix switch setup</translation>
    </message>
    <message>
        <source>Заголовок окна</source>
        <translation>Window caption</translation>
    </message>
    <message>
        <source>Модель устройства</source>
        <translation>Device model</translation>
    </message>
    <message>
        <source>Модель устройства: %1</source>
        <translation>Device model: %1</translation>
    </message>
    <message>
        <source>Изображение модели</source>
        <translation>Model picture</translation>
    </message>
    <message>
        <source>Параметры устройства</source>
        <translation>Device parameters</translation>
    </message>
    <message>
        <source>Каналы</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>Состояние каналов ещё не прочитано</source>
        <translation>Channel states not read yet</translation>
    </message>
    <message>
        <source>Состояние прочитано %1 %2</source>
        <translation>Read on %1 at %2</translation>
    </message>
    <message>
        <source>Время последнего чтения: нет</source>
        <translation>Time of the last reading: none</translation>
    </message>
    <message>
        <source>Время последнего чтения: %1</source>
        <translation>Time of the last reading: %1</translation>
    </message>
</context>
<context>
    <name>LangStr</name>
    <message>
        <source>tvx8_cnf_noexists</source>
        <comment>Устройство не обнаружено</comment>
        <translation>Device not found</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanelsready</source>
        <comment>Устройство подключено</comment>
        <translation>Device connected</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanelscount</source>
        <comment>Количество каналов:</comment>
        <translation>Number of channels:</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanelspasswd</source>
        <comment>Пароль ручного контроля:</comment>
        <translation>Manual control password:</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanelsofttime</source>
        <comment>Задержка при коммутации (мс):</comment>
        <translation>Switching delay (ms):</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_clk_sound</source>
        <comment>Звуковой сигнал при нажатии:</comment>
        <translation>Beep on key press:</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_localmode</source>
        <comment>Управление с локальной клавиатуры:</comment>
        <translation>Control from the local keypad:</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_softcontrol</source>
        <comment>«Мягкая» коммутация каналов:</comment>
        <translation>“Soft” channel switching:</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_persist</source>
        <comment>Восстанавливать значения каналов при включении:</comment>
        <translation>Restore channel states at power-on:</translation>
    </message>
    <message>
        <source>txt_yes</source>
        <comment>Да</comment>
        <translation>Yes</translation>
    </message>
    <message>
        <source>txt_no</source>
        <comment>Нет</comment>
        <translation>No</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_clk_sound1</source>
        <comment>Звуковой сигнал при нажатии</comment>
        <translation>Beep on key press</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_localmode1</source>
        <comment>Управление с локальной клавиатуры</comment>
        <translation>Control from the local keypad</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_persist1</source>
        <comment>Восстанавливать значения каналов при включении</comment>
        <translation>Restore channel states at power-on</translation>
    </message>
    <message>
        <source>tvx8_cnf_chanels_softcontrol1</source>
        <comment>«Мягкая» коммутация каналов</comment>
        <translation>“Soft” channel switching</translation>
    </message>
</context>
<context>
    <name>PortMessages</name>
    <message>
        <source>Порт не выбран: выберите его в списке или нажмите «Автоопределение».</source>
        <translation>No port is selected: choose one in the list or click “Auto-detect”.</translation>
    </message>
    <message>
        <source>Такого порта нет. Проверьте, подключён ли адаптер и верно ли указано имя порта.</source>
        <translation>There is no such port. Check that the adapter is plugged in and that the port name is right.</translation>
    </message>
    <message>
        <source>Порт занят другой программой. Закройте её и попробуйте снова.</source>
        <translation>Another program is using the port. Close it and try again.</translation>
    </message>
    <message>
        <source>Нет прав на открытие порта. Добавьте пользователя в группу dialout: sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова.</source>
        <translation>No permission to open the port. Add the user to the group dialout: sudo usermod -aG dialout $USER, then log out and log in again.</translation>
    </message>
    <message>
        <source>Имя сервера не найдено. Проверьте имя в адресе порта и настройки сети.</source>
        <translation>The server name was not found. Check the name in the port address and the network settings.</translation>
    </message>
    <message>
        <source>Сервер отказал в соединении: на этом порту сервера никто не ждёт или порт уже занят другим пользователем.</source>
        <translation>The server refused the connection: nothing is listening on that port of the server, or another user already has the port.</translation>
    </message>
    <message>
        <source>Сервер не ответил вовремя. Проверьте адрес порта и сеть.</source>
        <translation>The server did not answer in time. Check the port address and the network.</translation>
    </message>
    <message>
        <source>Сервер не отвечает на настройки последовательного порта (RFC 2217). Проверьте, что порт сервера настроен для RFC 2217 (в ser2net: telnet(rfc2217)).</source>
        <translation>The server does not answer the serial port settings (RFC 2217). Check that the server&apos;s port is set up for RFC 2217 (in ser2net: telnet(rfc2217)).</translation>
    </message>
    <message>
        <source>Сертификат сервера не входит в число доверенных. Отпечаток SHA-256: %1. Если это сертификат вашего сервера, добавьте его в доверенные командой: tx8ctl trust %2</source>
        <translation>The server&apos;s certificate is not trusted. SHA-256 fingerprint: %1. If that is your server&apos;s certificate, trust it with: tx8ctl trust %2</translation>
    </message>
    <message>
        <source>Сервер не принял сертификат клиента. Добавьте его в список разрешённых сертификатов на сервере.</source>
        <translation>The server did not accept the client certificate. Add it to the server&apos;s allowed certificates.</translation>
    </message>
    <message>
        <source>Нет ключа клиента, а сервер требует сертификат клиента. Создайте ключ командой gtlssh-keygen keygen и передайте сертификат на сервер.</source>
        <translation>There is no client key, and the server wants a client certificate. Make a key with gtlssh-keygen keygen and give its certificate to the server.</translation>
    </message>
    <message>
        <source>Файл ключа доступен другим пользователям, и он не используется: %1. Закройте доступ командой: chmod 600 %1</source>
        <translation>The key file may be read by other users, so it is not used: %1. Close it with: chmod 600 %1</translation>
    </message>
    <message>
        <source>Системная ошибка.</source>
        <translation>System error.</translation>
    </message>
    <message>
        <source>Системная ошибка: %1</source>
        <translation>System error: %1</translation>
    </message>
    <message>
        <source>Ошибка при открытии порта (%1)</source>
        <translation>Error opening the port (%1)</translation>
    </message>
    <message>
        <source>Порт не выбран</source>
        <translation>No port selected</translation>
    </message>
    <message>
        <source>Сервер предъявил не тот сертификат, которому доверяли для этого сервера (отпечаток SHA-256: %1): возможно, под видом сервера выступает кто-то другой. Если ключ сервера был обновлён, сверьте отпечаток с сертификатом сервера и добавьте его в доверенные командой: tx8ctl trust %2</source>
        <translation>The server shows another certificate than the one trusted for it (SHA-256 fingerprint: %1): someone may be posing as the server. If the server&apos;s key was renewed, compare the fingerprint with the server&apos;s certificate and trust it with: tx8ctl trust %2</translation>
    </message>
    <message>
        <source>Срок действия сертификата сервера истёк %1. Обновите ключ сервера (на сервере: gtlssh-keygen --keydir /etc/ser2net serverkey ser2net и перезапуск ser2net; сертификат действует год), затем добавьте новый сертификат в доверенные командой: tx8ctl trust %2</source>
        <translation>The server&apos;s certificate expired on %1. Renew the server&apos;s key (on the server: gtlssh-keygen --keydir /etc/ser2net serverkey ser2net, then restart ser2net; the certificate lasts a year), then trust the new certificate with: tx8ctl trust %2</translation>
    </message>
    <message>
        <source>Сертификат сервера действует только с %1. Проверьте часы этого компьютера и сервера.</source>
        <translation>The server&apos;s certificate is not valid before %1. Check the clocks of this computer and of the server.</translation>
    </message>
    <message>
        <source>Папку или файл доверенных сертификатов могут изменять другие пользователи, и сертификаты в ней не принимаются: %1. Закройте запись командой: chmod go-w %1</source>
        <translation>The folder or file of the trusted certificates may be changed by other users, so no certificate there is believed: %1. Close it with: chmod go-w %1</translation>
    </message>
    <message>
        <source>Папка или файл доверенных сертификатов принадлежит другому пользователю, и сертификаты в ней не принимаются: %1.</source>
        <translation>The folder or file of the trusted certificates belongs to another user, so no certificate there is believed: %1.</translation>
    </message>
    <message>
        <source>Файл доверенного сертификата — символическая ссылка или не обычный файл, и он не используется: %1. Удалите его и добавьте сертификат в доверенные командой tx8ctl trust.</source>
        <translation>The trusted certificate&apos;s file is a symbolic link or not a plain file, and is not used: %1. Remove it and trust the certificate with tx8ctl trust.</translation>
    </message>
    <message>
        <source>Не удаётся загрузить модуль TLS сетевой библиотеки (libgensio_ssl). Установите пакеты libgensio4 и libssl3.</source>
        <translation>The TLS module of the network library (libgensio_ssl) cannot be loaded. Install the packages libgensio4 and libssl3.</translation>
    </message>
    <message>
        <source>Не удаётся загрузить сетевую библиотеку (libgensio). Установите пакет libgensio4.</source>
        <translation>The network library (libgensio) cannot be loaded. Install the package libgensio4.</translation>
    </message>
    <message>
        <source>%1 — не последовательный порт. Укажите имя порта, к которому подключено устройство.</source>
        <translation>%1 is not a serial port. Name the port the device is connected to.</translation>
    </message>
    <message>
        <source>Виртуальные порты ищутся только в личной папке времени выполнения, а папку %1 (XDG_RUNTIME_DIR) могут открывать другие пользователи. Закройте доступ командой: chmod 700 %1</source>
        <translation>The virtual ports are looked up only in a runtime folder of your own, and others may enter %1 (XDG_RUNTIME_DIR). Close it to them with: chmod 700 %1</translation>
    </message>
    <message>
        <source>Виртуальные порты ищутся только в личной папке времени выполнения, а папка %1 (XDG_RUNTIME_DIR) принадлежит другому пользователю.</source>
        <translation>The virtual ports are looked up only in a runtime folder of your own, and %1 (XDG_RUNTIME_DIR) belongs to another user.</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Скорость:</source>
        <translation>Rate:</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Автоопределение</source>
        <translation>Auto-detect</translation>
    </message>
    <message>
        <source>Изменить параметры устройства</source>
        <translation>Change device parameters</translation>
    </message>
    <message>
        <source>Внимание! Перед настройкой убедитесь, что устройство включено и подключено к компьютеру</source>
        <translation>Warning! Before setting up, make sure that the device is switched on and connected to the computer</translation>
    </message>
    <message>
        <source>Подключиться</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Статус устройства</source>
        <translation>Device status</translation>
    </message>
    <message>
        <source>Попытка подключения</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>Щёлкните ещё раз или нажмите Esc, чтобы остановить поиск</source>
        <translation>Click again or press Esc to stop the search</translation>
    </message>
    <message>
        <source>Проверка %1 %2</source>
        <translation>Checking %1 %2</translation>
    </message>
    <message>
        <source>Канал %1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>искать в сети</source>
        <translation>find on network</translation>
    </message>
    <message>
        <source>Порты, которые серверы ser2net объявляют в локальной сети (mDNS), добавляются в список портов и в автоопределение</source>
        <translation>The ports that ser2net servers announce on the local network (mDNS) join the port list and the auto-detect</translation>
    </message>
    <message>
        <source>Поиск портов в сети…</source>
        <translation>Looking for ports on the network…</translation>
    </message>
    <message>
        <source>%1: нельзя открыть (%2)</source>
        <translation>%1: cannot be opened (%2)</translation>
    </message>
    <message>
        <source>Портов найдено в сети: %1</source>
        <translation>Ports found on the network: %1</translation>
    </message>
    <message>
        <source>Служба mDNS (avahi-daemon) недоступна: %1</source>
        <translation>The mDNS service (avahi-daemon) cannot be reached: %1</translation>
    </message>
</context>
<context>
    <name>TValueListEditor</name>
    <message>
        <source>Параметр</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>Значение</source>
        <translation>Value</translation>
    </message>
</context>
</TS>
