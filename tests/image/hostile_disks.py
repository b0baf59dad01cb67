"""Hostile disks, each built small with the ordinary tools from forged
folders, and a run of `tabrix image` on one measured as the user pays for it:
its time and the peak resident memory of the tool and its child processes
together. Shared by tests/image/hostile_disk_test.py and bench/compare.

Each builder writes its disk into a directory and returns a Disk: its path,
the sha256 of every message an ideal recovery gives (from the forge's
manifests), and what else the test holds it to.
"""
import json
import os
import re
import struct
import subprocess
import tempfile
import time

MIB = 1 << 20


class Disk:
    def __init__(self, path, expected, **facts):
        self.path = path
        self.expected = expected  # sha256 of each message that must come back
        self.facts = facts


def sh(command, cwd):
    subprocess.run(command, shell=True, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def forge(forge_tool, cwd, kind, name, seed, messages):
    """A forged folder of small messages and the sha256 of each message it
    must give back."""
    subprocess.run([forge_tool, kind, name, "--seed", str(seed), "--messages", str(messages),
                    "--mix", "small"], cwd=cwd, check=True, capture_output=True)
    with open(os.path.join(cwd, name + ".json")) as f:
        manifest = json.load(f)
    return {m["sha256"] for m in manifest["messages"]
            if m.get("openable") and (m.get("origin") or {}).get("message")
            and not m["origin"].get("part")}


def poke(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def write_mbr(path, parts):
    """A DOS partition table of (first sector, sectors, type byte)."""
    table = bytearray(512)
    for i, (start, count, kind) in enumerate(parts):
        table[446 + 16 * i:462 + 16 * i] = struct.pack("<B3sB3sII", 0, b"\0\0\0", kind,
                                                       b"\0\0\0", start, count)
    table[510:512] = b"\x55\xaa"
    poke(path, 0, bytes(table))


def place(disk, offset, part):
    with open(part, "rb") as src, open(disk, "r+b") as dst:
        dst.seek(offset)
        dst.write(src.read())


def ext_image(cwd, name, mib, kind, files):
    """An ext2/ext4 of `mib` MiB with the files (local name → name in it)."""
    sh(f"mkfs.{kind} -q -F {name} {mib}M", cwd)
    for local, inside in files:
        sh(f"debugfs -w -R 'write {local} {inside}' {name}", cwd)
    return os.path.join(cwd, name)


def ext_inode_offset(path, inode):
    """The byte of the inode's slot in the first group's inode table."""
    out = subprocess.run(["dumpe2fs", path], capture_output=True, text=True).stdout
    block = int(re.search(r"Block size:\s+(\d+)", out).group(1))
    size = int(re.search(r"Inode size:\s+(\d+)", out).group(1))
    table = int(re.search(r"Inode table at (\d+)", out).group(1))
    return table * block + (inode - 1) * size, size


def bad_ext4_beside_fat16(cwd, forge_tool, blocks=0):
    """An MBR disk: a FAT16 first partition with a live .mbx, an ext4 second
    whose superblock block count is `blocks`, holding a live .dbx."""
    box = forge(forge_tool, cwd, "mbx", "Box.mbx", 91, 5)
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 92, 9)
    sh("mkfs.vfat -F 16 -C p1.img 16384 && mcopy -i p1.img Box.mbx ::/Box.mbx", cwd)
    p2 = ext_image(cwd, "p2.img", 8, "ext4", [("Inbox.dbx", "Inbox.dbx")])
    poke(p2, 1024 + 4, struct.pack("<I", blocks))
    disk = os.path.join(cwd, "disk.img")
    with open(disk, "wb") as f:
        f.truncate(26 * MIB)
    write_mbr(disk, [(2048, 32768, 0x06), (34816, 16384, 0x83)])
    place(disk, 2048 * 512, os.path.join(cwd, "p1.img"))
    place(disk, 34816 * 512, p2)
    return Disk(disk, box | inbox, box=box, inbox=inbox)


def ext2_text_in_inode_table(cwd, forge_tool):
    """An 8 MiB ext2 with a live .dbx and mail text copied over the slots of
    unallocated inodes."""
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 93, 9)
    disk = ext_image(cwd, "ext2.img", 8, "ext2", [("Inbox.dbx", "Inbox.dbx")])
    at, _ = ext_inode_offset(disk, 20)
    words = [b"From:", b"Subject:", b"Received:", b"the", b"message", b"Anna", b"Mon,",
             b"2003", b"12:22:02", b"+0100", b"@example.org", b"Message-ID:", b"\r\n", b"OK"]
    text = b" ".join(words[(i * 7) % len(words)] for i in range(4000))[:16384]
    poke(disk, at, text)
    return Disk(disk, inbox)


def raw_mbx_records(cwd, size=64 * MIB):
    """A raw image that is an .mbx header and empty 16-byte records."""
    disk = os.path.join(cwd, "records.img")
    head = bytearray(0x54)
    head[0:8] = b"JMF6\x03\x00\x01\x00"
    struct.pack_into("<III", head, 8, (size - 0x54) // 16, (size - 0x54) // 16, size)
    head[0x14] = 1
    record = struct.pack("<4sIII", b"\x00\x7f\x00\x7f", 0, 16, 0) * 65536
    with open(disk, "wb") as f:
        f.write(head)
        left = (size - 0x54) // 16
        while left:
            n = min(left, 65536)
            f.write(record[:n * 16])
            left -= n
    return Disk(disk, set())


def ext4_inode_size(cwd, forge_tool, inode_size=260):
    """An 8 MiB ext4 holding a live .dbx whose superblock's inode size is
    `inode_size`."""
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 94, 9)
    disk = ext_image(cwd, "ext4.img", 8, "ext4", [("Inbox.dbx", "Inbox.dbx")])
    poke(disk, 1024 + 0x58, struct.pack("<H", inode_size))
    return Disk(disk, inbox)


def damaged_e01(cwd, forge_tool, mib=16):
    """An .E01 (no compression) of a FAT16 (FAT32 past 30 MiB) disk holding
    a live .dbx, with
    the byte 40 past its "sectors" section's descriptor flipped."""
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 95, 9)
    kind = "16" if mib <= 30 else "32"
    sh(f"mkfs.vfat -F {kind} -s 1 -C fat.img {mib * 1024} && mcopy -i fat.img Inbox.dbx ::/Inbox.dbx",
       cwd)
    sh("ewfacquire -u -q -c none -t disk fat.img", cwd)
    disk = os.path.join(cwd, "disk.E01")
    with open(disk, "rb") as f:
        data = f.read(1 << 16)
    at = 13
    while data[at:at + 7] != b"sectors":
        at = struct.unpack_from("<Q", data, at + 16)[0]
    with open(disk, "r+b") as f:
        f.seek(at + 40)
        byte = f.read(1)[0]
        f.seek(at + 40)
        f.write(bytes([byte ^ 0xFF]))
    return Disk(disk, inbox, section_at=at)


def ext4_absurd_size(cwd, forge_tool):
    """An 8 MiB ext4 whose live .dbx's size field says 2^64 - 1."""
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 96, 9)
    disk = ext_image(cwd, "ext4.img", 8, "ext4", [("Inbox.dbx", "Inbox.dbx")])
    at, _ = ext_inode_offset(disk, 12)
    poke(disk, at + 4, b"\xff" * 4)
    poke(disk, at + 0x6C, b"\xff" * 4)
    return Disk(disk, inbox)


def ntfs_stream_and_absurd_size(cwd, forge_tool):
    """A 12 MiB NTFS (filled through ntfs-3g) holding an .mbx in an alternate
    data stream of a text file and a live .dbx whose $DATA says its size is
    2^64 - 1."""
    box = forge(forge_tool, cwd, "mbx", "Box.mbx", 97, 5)
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 98, 9)
    disk = os.path.join(cwd, "ntfs.img")
    sh("truncate -s 12M ntfs.img && mkntfs -F -Q -q -c 4096 ntfs.img && mkdir -p mnt", cwd)
    sh("ntfs-3g -o streams_interface=windows ntfs.img mnt", cwd)
    try:
        sh("echo notes > mnt/Notes.txt && cp Box.mbx 'mnt/Notes.txt:Box' && "
           "cp Inbox.dbx mnt/Inbox.dbx && sync", cwd)
    finally:
        sh("fusermount -u mnt", cwd)
    with open(disk, "rb") as f:
        data = bytearray(f.read())
    name = "Inbox.dbx".encode("utf-16le")
    patched = False
    for off in range(0, len(data), 1024):
        record = data[off:off + 1024]
        if record[:4] != b"FILE" or name not in record:
            continue
        a = struct.unpack_from("<H", record, 0x14)[0]
        while a + 16 < 1024:
            kind, length = struct.unpack_from("<II", record, a)
            if kind == 0xFFFFFFFF or length == 0:
                break
            if kind == 0x80 and record[a + 8] and record[a + 9] == 0:
                struct.pack_into("<Q", data, off + a + 0x30, 2**64 - 1)
                patched = True
            a += length
    assert patched, "no $DATA of Inbox.dbx found"
    with open(disk, "wb") as f:
        f.write(data)
    return Disk(disk, box | inbox, box=box, inbox=inbox)


def fat16_loops_and_depth(cwd, forge_tool, depth=140):
    """A 16 MiB FAT16 holding a live .dbx in /A/B, where B holds two more
    entries naming A (a cycle that doubles at every turn), and a chain of
    `depth` directories with an .mbx at its bottom."""
    inbox = forge(forge_tool, cwd, "dbx", "Inbox.dbx", 99, 9)
    forge(forge_tool, cwd, "mbx", "Deep.mbx", 100, 3)
    disk = os.path.join(cwd, "fat.img")
    sh("mkfs.vfat -F 16 -C fat.img 16384 && mmd -i fat.img ::/A ::/A/B && "
       "mcopy -i fat.img Inbox.dbx ::/A/B/Inbox.dbx", cwd)
    path = ""
    for _ in range(depth):
        path += "/d"
        sh(f"mmd -i fat.img ::{path}", cwd)
    sh(f"mcopy -i fat.img Deep.mbx ::{path}/Deep.mbx", cwd)
    with open(disk, "rb") as f:
        boot = f.read(512)
    sector, per_cluster, reserved, fats, roots, _, _, fat_sectors = struct.unpack_from(
        "<HBHBHHBH", boot, 11)
    root_at = (reserved + fats * fat_sectors) * sector
    data_at = root_at + roots * 32
    cluster = sector * per_cluster

    def find(at, size, name):
        with open(disk, "rb") as f:
            f.seek(at)
            entries = f.read(size)
        for i in range(0, size, 32):
            if entries[i:i + 11] == name:
                return struct.unpack_from("<H", entries, i + 26)[0]
        raise AssertionError(name)

    a = find(root_at, roots * 32, b"A          ")
    b = find(data_at + (a - 2) * cluster, cluster, b"B          ")
    b_at = data_at + (b - 2) * cluster
    with open(disk, "rb") as f:
        f.seek(b_at)
        entries = f.read(cluster)
    free = [i for i in range(0, cluster, 32) if entries[i] == 0][:2]
    for k, i in enumerate(free):
        entry = bytearray(32)
        entry[0:11] = b"LOOP%d      " % k
        entry[11] = 0x10
        struct.pack_into("<H", entry, 26, a)
        poke(disk, b_at + i, bytes(entry))
    return Disk(disk, inbox)


def _descendants(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def _peak(pid):
    """The process's peak resident bytes so far (VmHWM)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def measure(cmd, timeout=120, on_start=None):
    """Runs cmd; returns (exit status, stdout, stderr, seconds, peak bytes):
    the peak is the most the tool and its children held at once (the sum of
    their peaks so far, sampled every 5 ms), and at least the largest one's
    own peak (as GNU time reports it, which a sample between two ticks
    cannot miss)."""
    start = time.monotonic()
    record = tempfile.NamedTemporaryFile(prefix="tabrix-peak-", delete=False)
    record.close()
    cmd = ["/usr/bin/time", "-f", "%M", "-o", record.name] + list(cmd)
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    if on_start:
        on_start(proc)
    import threading
    out, err = [], []
    readers = [threading.Thread(target=lambda s, b: b.append(s.read()), args=(proc.stdout, out)),
               threading.Thread(target=lambda s, b: b.append(s.read()), args=(proc.stderr, err))]
    for r in readers:
        r.start()
    peak = 0
    status = None
    while status is None:
        peak = max(peak, sum(_peak(p) for p in _descendants(proc.pid)))
        done, status_word, _ = os.wait4(proc.pid, os.WNOHANG)
        if done == proc.pid:
            status = os.waitstatus_to_exitcode(status_word)
            break
        if time.monotonic() - start > timeout:
            os.killpg(proc.pid, 9)
        time.sleep(0.005)
    proc.returncode = status
    for r in readers:
        r.join()
    proc.stdout.close()
    proc.stderr.close()
    with open(record.name) as f:
        words = f.read().split()
    os.remove(record.name)
    if words and words[-1].isdigit():
        peak = max(peak, int(words[-1]) * 1024)
    return (status, out[0].decode(errors="replace"), err[0].decode(errors="replace"),
            time.monotonic() - start, peak)


def memory_bound(path):
    """256 MiB and a quarter of the input's bytes."""
    return 256 * MIB + os.path.getsize(path) // 4
