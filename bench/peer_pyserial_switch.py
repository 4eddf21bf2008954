#!/usr/bin/env python3
"""What "tx8ctl --port DEVICE --baud BAUD on CHANNEL" does, as a short pyserial
script would do it: read the channels, switch the channel on, read them back,
each reply read by its length byte. A peer for the whole program's time.

Usage: peer_pyserial_switch.py DEVICE BAUD CHANNEL
Exit 0 when the read-back shows the channel on.
"""
import sys

import serial

from peer_frames import crc8


def frame(command, payload=b""):
    body = bytes([len(payload) + 3, command]) + payload
    return b"\xE2" + body + bytes([crc8(body)])


def exchange(port, request):
    port.reset_input_buffer()
    port.write(request)
    head = port.read(2)
    if len(head) < 2 or head[0] != 0xE2:
        raise RuntimeError("no reply")
    rest = port.read(head[1] - 1)
    reply = head + rest
    if len(reply) != head[1] + 1 or crc8(reply[1:]) != 0:
        raise RuntimeError("bad reply " + reply.hex())
    return reply[2], reply[3:-1]


def main():
    device, baud, channel = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    port = serial.Serial(device, baud, timeout=0.5, exclusive=True)
    status, states = exchange(port, frame(0x47))
    if status != 0 or channel > len(states) * 8:
        return 1
    exchange(port, frame(0x44, bytes([channel - 1])))
    status, states = exchange(port, frame(0x47))
    index = channel - 1
    return 0 if status == 0 and states[index // 8] >> (index % 8) & 1 else 1


if __name__ == "__main__":
    sys.exit(main())
