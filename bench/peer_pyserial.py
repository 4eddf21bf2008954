#!/usr/bin/env python3
"""The same read-channels exchange done with pyserial, as a peer to compare with.

Usage: peer_pyserial.py DEVICE BAUD COUNT
Prints the median time of one exchange in milliseconds.
"""
import statistics
import sys
import time

import serial

from peer_frames import crc8


def main():
    device, baud, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    d = 1000 // baud
    # The same time-outs as the program: a pause of d + 5 ms after a byte ends
    # the read, and the whole read may take 100 * (d + 1) + 400 ms. On POSIX
    # pyserial hands the pause to the terminal's VTIME, counted in tenths of a
    # second, so a pause of a few milliseconds becomes none and every read runs
    # to the total time-out. That is what a user of it gets; it is measured as is.
    port = serial.Serial(device, baud, timeout=(100 * (d + 1) + 400) / 1000,
                         inter_byte_timeout=(d + 5) / 1000, exclusive=True)
    request = bytes.fromhex("E2034711")
    times = []
    for i in range(count + 5):
        port.reset_input_buffer()
        port.reset_output_buffer()
        start = time.perf_counter()
        port.write(request)
        port.flush()
        reply = port.read(100)
        elapsed = time.perf_counter() - start
        ok = len(reply) >= 4 and reply[0] == 0xE2 and reply[1] == len(reply) - 1 and crc8(reply[1:]) == 0
        if not ok:
            print("bad reply", reply.hex(), file=sys.stderr)
            return 1
        if i >= 5:
            times.append(elapsed)
    print(f"{statistics.median(times) * 1000:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
