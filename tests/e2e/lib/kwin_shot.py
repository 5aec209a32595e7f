"""One output of KWin as it is shown, from KWin's ScreenShot2 over D-Bus, as a PPM file on stdout.
KWin writes the raw image into a pipe whose writing end goes with the call.
   kwin_shot.py OUTPUT_NAME
"""
import os
import sys
import threading

from gi.repository import Gio, GLib

# QImage's formats that KWin sends: 32 bits a pixel, blue first in memory.
FOUR_BYTE_FORMATS = {4, 5, 6}


def capture(name):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reading, writing = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(writing)
    os.close(writing)
    chunks = []

    def drain():
        while True:
            chunk = os.read(reading, 1 << 20)
            if not chunk:
                break
            chunks.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
            GLib.Variant("(sa{sv}h)", (name, {"native-resolution": GLib.Variant("b", True)}, 0)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 20000, fds, None)
    finally:
        # KWin holds its own copy of the writing end; the pipe ends once it has written.
        fds = None
    reader.join()
    os.close(reading)
    return reply.unpack()[0], b"".join(chunks)


def main():
    meta, data = capture(sys.argv[1])
    width, height, stride = meta["width"], meta["height"], meta["stride"]
    if meta.get("format") not in FOUR_BYTE_FORMATS or len(data) < stride * height:
        sys.exit(f"kwin_shot: unexpected image {meta} with {len(data)} bytes")
    rows = b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
    rgb = bytearray(width * height * 3)
    rgb[0::3] = rows[2::4]
    rgb[1::3] = rows[1::4]
    rgb[2::3] = rows[0::4]
    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    out.write(rgb)


if __name__ == "__main__":
    main()
