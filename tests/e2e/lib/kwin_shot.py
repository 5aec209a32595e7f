"""One output of KWin as it is shown, as a PPM file on stdout: from KWin's ScreenShot2 over D-Bus
(KWin writes the raw image into a pipe whose writing end goes with the call), or, where KWin shows
its outputs as windows of an X server, that output's rectangle of the X server's root window.
   kwin_shot.py OUTPUT_NAME
   kwin_shot.py --x11 X Y W H      (the X server in DISPLAY)
"""
import ctypes
import os
import sys
import threading

# QImage's formats that KWin sends: 32 bits a pixel, blue first in memory.
FOUR_BYTE_FORMATS = {4, 5, 6}


class _Screen(ctypes.Structure):
    _fields_ = [("root", ctypes.c_uint32)]  # the first field of xcb_screen_t


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(_Screen)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class ImageReply(ctypes.Structure):  # the head of xcb_get_image_reply_t
    _fields_ = [("response_type", ctypes.c_uint8), ("depth", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("visual", ctypes.c_uint32)]


def capture(name):
    from gi.repository import Gio, GLib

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


def capture_x11(x, y, width, height):
    """The rectangle as 32-bit pixels, blue first (the X servers here are 24-bit, little-endian).
    libxcb through ctypes: xcffib unpacks an image's bytes one by one, which takes seconds."""
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_get_setup.restype = ctypes.c_void_p
    xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
    xcb.xcb_setup_roots_iterator.restype = ScreenIterator
    xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_image.restype = ctypes.c_uint
    xcb.xcb_get_image.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_int16, ctypes.c_int16,
                                  ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32]
    xcb.xcb_get_image_reply.restype = ctypes.POINTER(ImageReply)
    xcb.xcb_get_image_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    xcb.xcb_get_image_data.restype = ctypes.POINTER(ctypes.c_uint8)
    xcb.xcb_get_image_data.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_image_data_length.argtypes = [ctypes.c_void_p]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]

    connection = xcb.xcb_connect(None, None)
    try:
        if xcb.xcb_connection_has_error(connection):
            sys.exit("kwin_shot: no X server")
        root = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(connection)).data.contents.root
        z_pixmap = 2
        cookie = xcb.xcb_get_image(connection, z_pixmap, root, x, y, width, height, 0xFFFFFFFF)
        reply = xcb.xcb_get_image_reply(connection, cookie, None)
        if not reply:
            sys.exit("kwin_shot: the X server gave no image")
        try:
            depth = reply.contents.depth
            length = xcb.xcb_get_image_data_length(reply)
            data = ctypes.string_at(xcb.xcb_get_image_data(reply), length)
        finally:
            libc.free(reply)
    finally:
        xcb.xcb_disconnect(connection)
    if depth != 24 or len(data) != width * height * 4:
        sys.exit(f"kwin_shot: unexpected X image of depth {depth} with {len(data)} bytes")
    return data, width * 4


def write_ppm(data, width, height, stride):
    rows = b"".join(data[y * stride:y * stride + width * 4] for y in range(height)) if stride != width * 4 else data
    rgb = bytearray(width * height * 3)
    rgb[0::3] = rows[2::4]
    rgb[1::3] = rows[1::4]
    rgb[2::3] = rows[0::4]
    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (width, height))
    out.write(rgb)


def main():
    if sys.argv[1] == "--x11":
        x, y, width, height = (int(v) for v in sys.argv[2:6])
        data, stride = capture_x11(x, y, width, height)
        write_ppm(data, width, height, stride)
        return
    meta, data = capture(sys.argv[1])
    width, height, stride = meta["width"], meta["height"], meta["stride"]
    if meta.get("format") not in FOUR_BYTE_FORMATS or len(data) < stride * height:
        sys.exit(f"kwin_shot: unexpected image {meta} with {len(data)} bytes")
    write_ppm(data, width, height, stride)


if __name__ == "__main__":
    main()
