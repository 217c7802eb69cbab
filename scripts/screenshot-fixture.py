#!/usr/bin/env python3
"""Writes the folder of lock files that the README's screenshots show: one of each kind, in
three directories, all dated 2025-03-15. Readable by everyone, so that an ordinary user's
window lists the same rows.
    screenshot-fixture.py FOLDER"""
import os
import sys


def user_lock(size, at0, at3, at268, net=b""):
    """A PDOXUSRS.LCK: the three directory-lock markers and the network path at 110."""
    data = bytearray(b"\x7f" * size)
    data[0], data[3] = at0, at3
    if size > 268:
        data[268] = at268
    data[110:110 + len(net)] = net
    data[110 + len(net)] = 0
    return bytes(data)


FILES = {
    "PARADOX.LCK": b"",
    "PDOXUSRS.LCK": user_lock(400, 0, 0, 0, b"\\\\FILESERVER\\PDOXDATA\\"),
    "SALES/PDOXUSRS.LCK": user_lock(300, 0x23, 0x02, 0x01),
    "SALES/PARADOX.NET": b"",
    "STOCK/PARADOX.LCK": b"",
    "STOCK/2025/PDOXUSRS.NET": b"",
}
MODIFIED = 1742030812  # 2025-03-15 09:26:52 UTC

root = sys.argv[1]
for name, data in FILES.items():
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (MODIFIED, MODIFIED))
for dirpath, dirs, names in os.walk(root):
    os.chmod(dirpath, 0o755)
    for n in names:
        os.chmod(os.path.join(dirpath, n), 0o644)
