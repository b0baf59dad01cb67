#!/usr/bin/env python3
"""Writes a small .mbx folder of three messages for the bad-media check and
prints the sectors to make unreadable: one inside the second message's text,
away from every record marker, so the scan still finds all three."""
import struct
import sys

texts = []
for n in range(1, 4):
    body = "".join(f"line {i} of message {n}\r\n" for i in range(60))
    texts.append(f"From: sender{n}@example.org\r\nSubject: message {n}\r\n\r\n{body}".encode())

records = b""
starts = []
for n, text in enumerate(texts, 1):
    size = 16 + len(text)
    size += -size % 4
    starts.append(0x54 + len(records))
    record = b"\x00\x7f\x00\x7f" + struct.pack("<III", n, size, len(text)) + text
    records += record + b"\0" * (size - len(record))
size = 0x54 + len(records)
header = b"JMF6" + bytes([3, 0, 1, 0]) + struct.pack("<III", 3, 3, size) + b"\x01"
header += b"\0" * (0x54 - len(header))
with open(sys.argv[1], "wb") as out:
    out.write(header + records)

sector = (starts[1] + 16 + 700) // 512
assert all(not (sector * 512 <= s < sector * 512 + 512) for s in starts), "marker in bad sector"
assert (sector + 1) * 512 <= starts[2], "bad sector runs into the third message"
print(sector)
