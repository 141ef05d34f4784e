#!/usr/bin/env python3
"""Writes content/demo.mid: eight bars in three parts (bass, chords, melody on channels 1-3)
at 120 beats per minute. The file is committed; run this again only to change the demo."""
import os
import struct

TICKS = 480  # per quarter note


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes); written in time order with an end-of-track event."""
    data, now = b"", 0
    for tick, msg in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        data += var_len(tick - now) + msg
        now = tick
    data += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def note(events, channel, key, start, length, velocity):
    events.append((start, bytes([0x90 | channel, key, velocity])))
    events.append((start + length, bytes([0x80 | channel, key, 0])))


chords = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)] * 2  # Am F C G, twice
bar = 4 * TICKS
bass, pads, melody = [], [], []
for i, chord in enumerate(chords):
    root = chord[0] - 12 if chord[0] >= 53 else chord[0]
    for beat in range(4):
        note(bass, 0, root - 12 + (12 if beat == 2 else 0), i * bar + beat * TICKS, TICKS - 60, 96)
    for key in chord:
        note(pads, 1, key, i * bar, bar - 20, 70)
line = [72, 71, 69, 67, 69, 72, 74, 76, 77, 76, 74, 72, 71, 72, 74, 71]
for j, key in enumerate(line * 2):
    note(melody, 2, key, j * TICKS, TICKS - 40, 90)

tempo = [(0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))]
body = b"".join(track(t) for t in (tempo, bass, pads, melody))
header = b"MThd" + struct.pack(">IHHH", 6, 1, 4, TICKS)
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.mid")
with open(path, "wb") as f:
    f.write(header + body)
