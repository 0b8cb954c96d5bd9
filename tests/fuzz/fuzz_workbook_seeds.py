#!/usr/bin/env python3
"""Seeds for fuzz_workbook: tables as an export writes them (a time stamp,
a value, a unit per row), texts beyond the BMP and lone surrogates, a text
long enough to continue the shared strings, and one table copied past a
sheet."""
import pathlib
import struct
import sys

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def head(columns, autofit=False, dates_col0=True, titles=False, salt=0, extra=0, limit=0):
    shape = (columns - 1) | (8 if autofit else 0) | (0x20 if titles else 0) | extra
    formats = 1 if dates_col0 else 0  # column 0: date and time
    return bytes([shape]) + struct.pack('<H', formats) + bytes([limit, salt])


def date(y, mo, d, h, mi, s, variant=0):
    return bytes([3, variant, (y - 1890) * 8 // 160, mo, d, h, mi, s])


def latin1(text, end=False):
    b = text.encode('latin-1')
    return bytes([5 | (8 if end else 0), len(b)]) + b


def utf16(text, end=False):
    b = text.encode('utf-16-le', 'surrogatepass')
    return bytes([4 | (8 if end else 0), len(b) // 2]) + b


def number(v):
    return bytes([2]) + struct.pack('<d', v)


def export_rows(n):
    body = b''
    for i in range(n):
        body += date(2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60) + number(i * 0.125) + latin1('mm/s', True)
    return body


title = latin1('Time') + latin1('Value') + latin1('Unit', True)
(out / 'export').write_bytes(head(3, titles=True) + title + export_rows(20))
(out / 'export-autofit').write_bytes(head(3, autofit=True, titles=True) + title + export_rows(5))
(out / 'unicode').write_bytes(head(2) + utf16('\u6e2c\u5b9a') + utf16('\U0001F600 x')
                              + utf16('\ud800 lone') + utf16('\udc00', True) + bytes([0x08]))
(out / 'numbers').write_bytes(head(4, dates_col0=False) + bytes([1]) + struct.pack('<i', -7)
                              + bytes([0x11]) + struct.pack('<q', 2**62) + number(float('nan'))
                              + number(float('inf')) + number(1e308) + bytes([0x29]))
(out / 'bad-dates').write_bytes(head(1) + date(1899, 12, 31, 0, 0, 0) + date(2024, 2, 30, 0, 0, 0)
                                + date(2024, 1, 1, 25, 0, 0) + date(2024, 1, 1, 0, 0, 0, 2)
                                + date(2024, 1, 1, 0, 0, 0, 4 | (5 << 3)) + date(2024, 1, 1, 0, 0, 0, 1))
(out / 'long-text').write_bytes(head(2) + bytes([0x76]) + 'abcdefg'.encode() + bytes([255])
                                + bytes([0x56]) + '\u00e9\u00e8'.encode('utf-16-le') + bytes([255]) * 0
                                + bytes([0x36, ord('x'), ord('y'), ord('z'), ord('w'), 255]))
(out / 'date-format').write_bytes(head(2, extra=0x10) + bytes([5]) + 'dd.mm'.encode('utf-16-le')
                                  + export_rows(3))


def fnv(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xffffffff
    return h


def crossing(limit, rows):
    """A table the target moves across a sheet boundary: its free head byte
    chosen so that the input's hash selects it."""
    for salt in range(256):
        data = head(3, titles=True, salt=salt, limit=limit) + title + export_rows(rows)
        if fnv(data) % 300 == 0:
            return data
    raise SystemExit('no salt selects the table')


(out / 'continuation').write_bytes(crossing(3, 7))
(out / 'continuation-3').write_bytes(crossing(0x40 | 5, 9))
