#!/usr/bin/env python3
"""Seeds for fuzz_frames from the frame fixtures: each frame alone, each
kind of frame together and all of them in a row, behind a control byte."""
import pathlib
import sys

fixtures = pathlib.Path(__file__).resolve().parent.parent / 'data' / 'frames.txt'
out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
frames = {}
for line in fixtures.read_text().splitlines():
    line = line.strip()
    if not line or line.startswith('#'):
        continue
    kind, rest = line.split(None, 1)
    frames.setdefault(kind, []).append(bytes.fromhex(rest.split('|', 1)[0]))
every = [f for kind in frames.values() for f in kind]
for i, frame in enumerate(every):
    (out / f'frame-{i:03d}').write_bytes(bytes([i & 0xff]) + frame)
for kind, group in frames.items():
    for control in (0, 0x5a):
        (out / f'{kind}-{control}').write_bytes(bytes([control]) + b''.join(group))
for control in (0, 0x5a, 0xff):
    (out / f'all-{control}').write_bytes(bytes([control]) + b''.join(every))
