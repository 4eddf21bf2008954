"""The device's CRC, for the pyserial peers of the benchmarks."""


def crc8(data):
    c = 0xFF
    for b in data:
        for _ in range(8):
            c = (c >> 1) ^ 0x8C if (c ^ b) & 1 else c >> 1
            b >>= 1
    return c
