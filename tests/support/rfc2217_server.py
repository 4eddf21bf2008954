#!/usr/bin/python3
"""An RFC 2217 server as pyserial's documentation builds one: its PortManager
between one TCP client at a time and a serial port (here the simulator's
pseudo-terminal). It offers the COM-PORT option itself (IAC WILL COM-PORT)
along with its other options, as that server does.

Usage: rfc2217_server.py DEVICE PORTFILE [--nodelay] [--silent-modem-lines]
                         [--signature]
Listens on a loopback port the system picks and writes its number to
PORTFILE once it listens. Without --nodelay its small writes are held back
until the one before is acknowledged (Nagle), as a server's are that does
not ask otherwise. With --silent-modem-lines it never answers a request to
set DTR or RTS, as ser2net does in front of a port whose driver ignores
them; with --signature it answers a request for its signature, as ser2net
does (pyserial's own server does not).
"""

import os
import socket
import sys
import threading

import serial
import serial.rfc2217


class Terminal(serial.Serial):
    """The simulator's pseudo-terminal has no modem lines: they read as off,
    and setting them does nothing, where a real port's driver would act."""

    cts = dsr = ri = cd = property(lambda self: False)

    def _update_dtr_state(self):
        pass

    def _update_rts_state(self):
        pass

    def _update_break_state(self):
        pass


class Manager(serial.rfc2217.PortManager):
    """pyserial's PortManager, with the answers of other servers."""

    def __init__(self, port, connection, silent_modem_lines, signature):
        super().__init__(port, connection)
        self.silent_modem_lines = silent_modem_lines
        self.signature = signature

    def _telnet_process_subnegotiation(self, suboption):
        rfc = serial.rfc2217
        if suboption[0:1] == rfc.COM_PORT_OPTION:
            request = suboption[1:2]
            if (self.silent_modem_lines and request == rfc.SET_CONTROL
                    and suboption[2:3] in (rfc.SET_CONTROL_DTR_ON, rfc.SET_CONTROL_DTR_OFF,
                                           rfc.SET_CONTROL_RTS_ON, rfc.SET_CONTROL_RTS_OFF)):
                return
            if self.signature and request == b"\x00":
                self.rfc2217_send_subnegotiation(b"\x64", b"tx8 fixture")
                return
        super()._telnet_process_subnegotiation(suboption)


class Connection:
    """The client's socket, written to from two threads."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass


def serve(client, port, options):
    if "--nodelay" in options:
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    connection = Connection(client)
    manager = Manager(port, connection, "--silent-modem-lines" in options, "--signature" in options)
    done = threading.Event()

    def port_to_network():
        while not done.is_set():
            try:
                data = port.read(port.in_waiting or 1)
            except (serial.SerialException, OSError, TypeError):
                break
            if data:
                connection.write(b"".join(manager.escape(data)))
            else:
                manager.check_modem_lines()

    reader = threading.Thread(target=port_to_network, daemon=True)
    reader.start()
    try:
        while True:
            data = client.recv(1024)
            if not data:
                break
            port.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    done.set()
    reader.join(2)
    client.close()


def main():
    device, port_file = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    port = Terminal(device, 38400, timeout=0.05)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    partial = port_file + ".part"
    with open(partial, "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(partial, port_file)
    while True:
        client, _ = listener.accept()
        # One line a connection, for the tests that count them.
        print("connection", flush=True)
        serve(client, port, options)


if __name__ == "__main__":
    main()
