#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/ (standard library only)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")


def usn_record(name, reason, frn, parent, usn, attributes=0x20):
    encoded = name.encode("utf-16-le")
    length = (60 + len(encoded) + 7) // 8 * 8
    head = struct.pack("<IHHQQqqIIIIHH", length, 2, 0, frn, parent, usn, 133500000000000000, reason, 0, 0,
                       attributes, len(encoded), 60)
    return (head + encoded).ljust(length, b"\0")


def fan_event(mask, infos):
    body = b"".join(infos)
    return struct.pack("<IBBHQii", 24 + len(body), 3, 0, 24, mask, -1, 1234) + body


def dfid_name(info_type, handle, name):
    record = struct.pack("<II", 1, 2) + struct.pack("<Ii", len(handle), 1) + handle + name.encode() + b"\0"
    record += b"\0" * (-(4 + len(record)) % 4)
    return struct.pack("<BBH", info_type, 0, 4 + len(record)) + record


def frame(kind, payload):
    return struct.pack("<IB", 1 + len(payload), kind) + payload


def text(data):
    return struct.pack("<I", len(data)) + data


def write(target, name, data):
    os.makedirs(os.path.join(SEEDS, target), exist_ok=True)
    with open(os.path.join(SEEDS, target, name), "wb") as f:
        f.write(data)


def main():
    create, delete, close = 0x100, 0x200, 0x80000000
    old_name, new_name = 0x1000, 0x2000
    records = [usn_record("report.txt", create | close, 10, 5, 100),
               usn_record("report.txt", old_name, 10, 5, 200),
               usn_record("звіт.txt", new_name, 10, 5, 300),
               usn_record("folder", create | close, 11, 5, 400, 0x10),
               usn_record("gone.bin", delete | close, 12, 5, 500)]
    write("usn_read_buffer", "sequence", struct.pack("<q", 600) + b"".join(records))
    write("usn_read_buffer", "truncated", struct.pack("<q", 600) + records[0][:40])

    handle = bytes(range(8))
    write("fanotify_events", "create_delete_rename",
          fan_event(0x100, [dfid_name(2, handle, "a.txt")])
          + fan_event(0x100 | 0x40000000, [dfid_name(2, handle, "dir")])
          + fan_event(0x200, [dfid_name(2, handle, "a.txt")])
          + fan_event(0x10000000, [dfid_name(10, handle, "old.txt"), dfid_name(12, bytes(range(8, 16)), "new.txt")]))
    write("fanotify_events", "overflow", struct.pack("<IBBHQii", 24, 3, 0, 24, 0x4000, -1, 0))

    write("journal_service_frames", "welcome_records_lost",
          bytes([7]) + frame(2, struct.pack("<II", 1, 1) + struct.pack("<I", 1) + text(b"/") + text(b"ext4"))
          + frame(6, struct.pack("<IQ", 1, 600) + text(records[0] + records[4])
                  + struct.pack("<I", 2) + struct.pack("<Q", 5) + text(b"/home/ann")
                  + struct.pack("<Q", 12) + text(b"/home/ann/gone.bin"))
          + frame(7, struct.pack("<Q", 12))
          + frame(5, struct.pack("<II", 1, 1) + text("[Drive-/] Помилка DeviceIoControl: 105".encode())))
    write("journal_service_frames", "refused", bytes([64]) + frame(3, struct.pack("<I", 1) + text(b"too many clients")))
    write("journal_client_frames", "hello", frame(1, b"TSLYJRNL" + struct.pack("<I", 1)))
    write("journal_client_frames", "other_version_then_junk", frame(1, b"TSLYJRNL" + struct.pack("<I", 9)) + b"\xff" * 40)

    write("json_files", "object", b'{\n "a": [1, 2.5, true, null],\n "b": {"c": "\xd0\x91"}\n}')
    write("json_files", "automation", b'[["/tmp/x", {"settings": {"enabled": true, "frequency": "Every 1 min"},'
                                      b' "rules": [{"criteria": "Extension", "Operation": "equals", "Value": ".txt",'
                                      b' "Action": "Delete", "Details": ""}]}]]')
    write("json_files", "hashes", b'{\n    "/tmp/a.txt": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"\n}')
    write("json_files", "nonfinite", b'[NaN, Infinity, -Infinity, "NaN"]')

    extensions = [".mp3", ".flac", ".wav", ".ogg", ".mp4", ".mkv", ".avi", ".mov", ".jpg", ".png", ".webp", ".gif",
                  ".avif", ".txt"]
    media = os.path.join(FIXTURES, "media")
    if os.path.isdir(media):
        for name in sorted(os.listdir(media)):
            ext = os.path.splitext(name)[1]
            if ext in extensions:
                with open(os.path.join(media, name), "rb") as f:
                    data = f.read()
                if len(data) <= 200000:
                    write("file_info", name, bytes([extensions.index(ext)]) + data)


if __name__ == "__main__":
    main()
