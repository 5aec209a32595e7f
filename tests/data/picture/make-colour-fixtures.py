#!/usr/bin/python3
"""Writes the colour fixtures of tests/picture/picture_colour_test.cpp: small pictures that
describe their colours in each way a file can, each next to <name>.srgb.rgba, its pixels in
sRGB as Pillow's ImageCms (Little CMS's own 8-bit transform, perceptual intent) makes them from
Pillow's decode. The profiles are built here with Little CMS through ctypes, from the published
primaries and curves of each colour space.

Usage: tests/data/picture/make-colour-fixtures.py   (rewrites the colour fixtures in place)
"""

import ctypes
import io
import os
import struct
import zlib

from PIL import Image, ImageCms

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 32, 24

lcms = ctypes.CDLL("liblcms2.so.2")


class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]


class XyYTriple(ctypes.Structure):
    _fields_ = [("red", XyY), ("green", XyY), ("blue", XyY)]


lcms.cmsBuildGamma.restype = ctypes.c_void_p
lcms.cmsBuildGamma.argtypes = [ctypes.c_void_p, ctypes.c_double]
lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
lcms.cmsBuildParametricToneCurve.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
lcms.cmsCreateRGBProfile.argtypes = [ctypes.POINTER(XyY), ctypes.POINTER(XyYTriple), ctypes.c_void_p * 3]
lcms.cmsCreateGrayProfile.restype = ctypes.c_void_p
lcms.cmsCreateGrayProfile.argtypes = [ctypes.POINTER(XyY), ctypes.c_void_p]
lcms.cmsCreateLinearizationDeviceLink.restype = ctypes.c_void_p
lcms.cmsCreateLinearizationDeviceLink.argtypes = [ctypes.c_uint32, ctypes.c_void_p * 4]
lcms.cmsSaveProfileToMem.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]

D65 = (0.3127, 0.3290)
D50 = (0.3457, 0.3585)


def saved(profile):
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    buffer = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(profile, buffer, ctypes.byref(size))
    lcms.cmsCloseProfile(profile)
    # A fixed creation date (2000-01-01), so that the fixtures come out the same every time.
    return buffer.raw[:24] + struct.pack(">6H", 2000, 1, 1, 0, 0, 0) + buffer.raw[36 : size.value]


def srgb_curve():
    params = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    return lcms.cmsBuildParametricToneCurve(None, 4, params)


def rgb_profile(white, red, green, blue, curve):
    w = XyY(white[0], white[1], 1.0)
    p = XyYTriple(XyY(*red, 1.0), XyY(*green, 1.0), XyY(*blue, 1.0))
    curves = (ctypes.c_void_p * 3)(curve, curve, curve)
    return saved(lcms.cmsCreateRGBProfile(ctypes.byref(w), ctypes.byref(p), curves))


def grey_profile(gamma):
    w = XyY(D50[0], D50[1], 1.0)
    return saved(lcms.cmsCreateGrayProfile(ctypes.byref(w), lcms.cmsBuildGamma(None, gamma)))


DISPLAY_P3 = rgb_profile(D65, (0.680, 0.320), (0.265, 0.690), (0.150, 0.060), srgb_curve())
PROPHOTO = rgb_profile(D50, (0.7347, 0.2653), (0.1596, 0.8404), (0.0366, 0.0001), lcms.cmsBuildGamma(None, 1.8))
ADOBE_RGB = rgb_profile(D65, (0.64, 0.33), (0.21, 0.71), (0.15, 0.06), lcms.cmsBuildGamma(None, 563 / 256))
GREY_18 = grey_profile(1.8)
# A CMYK profile (curves on the four inks, the smallest one Little CMS makes) that must change
# nothing.
CMYK_SIG = 0x434D594B
CMYK_PROFILE = saved(
    lcms.cmsCreateLinearizationDeviceLink(CMYK_SIG, (ctypes.c_void_p * 4)(*[lcms.cmsBuildGamma(None, 2.0)] * 4))
)
SRGB = ImageCms.createProfile("sRGB")


def source_picture(w=W, h=H):
    """Saturated ramps across the whole cube, and neutrals: with a wide-gamut profile most of
    them lie outside sRGB."""
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = x / (w - 1)
            band = y * 6 // h
            ramps = [
                (t, 0, 0), (0, t, 0), (0, 0, t), (t, t, t), (1, t, 1 - t), (t, 1 - t, 0.5 + 0.5 * t),
            ]
            r, g, b = ramps[band]
            px[x, y] = (round(r * 255), round(g * 255), round(b * 255))
    return img


def grey_picture():
    img = Image.new("L", (W, H))
    img.putdata([round(255 * ((x + y * W) % (W * H)) / (W * H - 1)) for y in range(H) for x in range(W)])
    return img


def write_reference(name, decoded, profile, mode_in="RGB"):
    """decoded: Pillow's decode of the fixture; profile: the ICC bytes it describes itself by."""
    src = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    transform = ImageCms.buildTransform(src, SRGB, mode_in, "RGB", renderingIntent=ImageCms.Intent.PERCEPTUAL)
    out = ImageCms.applyTransform(decoded, transform)
    with open(os.path.join(HERE, name + ".srgb.rgba"), "wb") as f:
        f.write(out.convert("RGBA").tobytes())


def jpeg_bytes(img, **options):
    buffer = io.BytesIO()
    img.save(buffer, "JPEG", quality=95, subsampling=0, **options)
    return buffer.getvalue()


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def with_segments(jpeg, segments):
    """Inserted right after SOI."""
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


def icc_markers(profile, pieces):
    size = -(-len(profile) // pieces)
    chunks = [profile[i : i + size] for i in range(0, len(profile), size)]
    return [segment(0xE2, b"ICC_PROFILE\0" + bytes([n + 1, len(chunks)]) + c) for n, c in enumerate(chunks)]


def exif_r03():
    """Exif APP1, little-endian: IFD0 -> Exif IFD -> interoperability IFD with index "R03"."""
    tiff = b"II*\0" + struct.pack("<I", 8)
    ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, 26) + struct.pack("<I", 0)
    exif = struct.pack("<H", 2) + struct.pack("<HHII", 0xA001, 3, 1, 0xFFFF)
    exif += struct.pack("<HHII", 0xA005, 4, 1, 26 + 30) + struct.pack("<I", 0)
    interop = struct.pack("<H", 1) + struct.pack("<HHI", 0x0001, 2, 4) + b"R03\0" + struct.pack("<I", 0)
    return segment(0xE1, b"Exif\0\0" + tiff + ifd0 + exif + interop)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_with_chunks(img, chunks):
    """Pillow's PNG with the given chunks inserted before the first IDAT."""
    buffer = io.BytesIO()
    img.save(buffer, "PNG")
    data = buffer.getvalue()
    at = data.index(b"IDAT") - 4
    return data[:at] + b"".join(png_chunk(k, d) for k, d in chunks) + data[at:]


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def decoded(name, mode=None):
    img = Image.open(os.path.join(HERE, name))
    img.load()
    return img.convert(mode) if mode else img


def main():
    rgb = source_picture()

    # JPEG: a Display P3 profile over three APP2 markers.
    plain = jpeg_bytes(rgb)
    write("colour-jpeg-p3.jpg", with_segments(plain, icc_markers(DISPLAY_P3, 3)))
    write_reference("colour-jpeg-p3.jpg", decoded("colour-jpeg-p3.jpg", "RGB"), DISPLAY_P3)

    # JPEG: Adobe RGB named by the Exif interoperability index alone.
    write("colour-jpeg-adobe-r03.jpg", with_segments(plain, [exif_r03()]))
    write_reference("colour-jpeg-adobe-r03.jpg", decoded("colour-jpeg-adobe-r03.jpg", "RGB"), ADOBE_RGB)

    # JPEG: grey with a gamma 1.8 grey profile.
    grey = jpeg_bytes(grey_picture())
    write("colour-jpeg-grey18.jpg", with_segments(grey, icc_markers(GREY_18, 1)))
    write_reference("colour-jpeg-grey18.jpg", decoded("colour-jpeg-grey18.jpg", "L"), GREY_18, "L")

    # JPEG: CMYK with a CMYK profile; the reference is the fixed formula's (jpeg-cmyk.jpg.rgba).
    with open(os.path.join(HERE, "jpeg-cmyk.jpg"), "rb") as f:
        write("colour-jpeg-cmyk-profile.jpg", with_segments(f.read(), icc_markers(CMYK_PROFILE, 1)))

    # PNG: ProPhoto in iCCP, the wide-gamut case: most colours lie outside sRGB.
    buffer = io.BytesIO()
    rgb.save(buffer, "PNG", icc_profile=PROPHOTO)
    write("colour-png-prophoto.png", buffer.getvalue())
    write_reference("colour-png-prophoto.png", rgb, PROPHOTO)

    # PNG: the same, larger, for the reduction: reference converted at full size and reduced.
    big = source_picture(W * 3, H * 3)
    buffer = io.BytesIO()
    big.save(buffer, "PNG", icc_profile=PROPHOTO)
    write("colour-png-prophoto-big.png", buffer.getvalue())
    src = ImageCms.ImageCmsProfile(io.BytesIO(PROPHOTO))
    full = ImageCms.profileToProfile(big, src, SRGB, renderingIntent=ImageCms.Intent.PERCEPTUAL)
    write("colour-png-prophoto-big.png.srgb.rgba", full.reduce(3).convert("RGBA").tobytes())

    # PNG: cHRM with gAMA (Adobe RGB's primaries, gamma 1.8), and gAMA alone (gamma 1.6).
    chrm = struct.pack(">8I", 31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000)
    write("colour-png-chrm-gama.png", png_with_chunks(rgb, [(b"gAMA", struct.pack(">I", 55556)), (b"cHRM", chrm)]))
    adobe18 = rgb_profile(D65, (0.64, 0.33), (0.21, 0.71), (0.15, 0.06), lcms.cmsBuildGamma(None, 100000 / 55556))
    write_reference("colour-png-chrm-gama.png", rgb, adobe18)
    write("colour-png-gama.png", png_with_chunks(rgb, [(b"gAMA", struct.pack(">I", 62500))]))
    srgb16 = rgb_profile(D65, (0.64, 0.33), (0.30, 0.60), (0.15, 0.06), lcms.cmsBuildGamma(None, 1.6))
    write_reference("colour-png-gama.png", rgb, srgb16)

    # PNG: the sRGB chunk, and gAMA 1/2.2 with sRGB's primaries, both meaning sRGB.
    write("colour-png-srgb-chunk.png", png_with_chunks(rgb, [(b"sRGB", b"\0")]))
    srgb_chrm = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
    write("colour-png-srgb-gama.png", png_with_chunks(rgb, [(b"gAMA", struct.pack(">I", 45455)), (b"cHRM", srgb_chrm)]))
    write("colour-png-untagged.png", png_with_chunks(rgb, []))
    # The untagged picture on a monitor whose profile is ProPhoto.
    dst = ImageCms.ImageCmsProfile(io.BytesIO(PROPHOTO))
    on_monitor = ImageCms.profileToProfile(rgb, SRGB, dst, renderingIntent=ImageCms.Intent.PERCEPTUAL)
    write("colour-png-untagged.png.prophoto.rgba", on_monitor.convert("RGBA").tobytes())

    # TIFF: ProPhoto in tag 34675.
    buffer = io.BytesIO()
    rgb.save(buffer, "TIFF", icc_profile=PROPHOTO)
    write("colour-tiff-prophoto.tif", buffer.getvalue())
    write_reference("colour-tiff-prophoto.tif", rgb, PROPHOTO)

    # JPEG 2000: Display P3 in a colour box of method 2, in place of the enumerated sRGB.
    buffer = io.BytesIO()
    rgb.save(buffer, "JPEG2000", irreversible=False)
    write("colour-jp2-p3.jp2", jp2_with_icc(buffer.getvalue(), DISPLAY_P3))
    write_reference("colour-jp2-p3.jp2", rgb, DISPLAY_P3)
    lab_jp2()

    # BMP: a version 5 header embedding ProPhoto.
    write("colour-bmp-v5-prophoto.bmp", bmp_v5_with_profile(rgb, PROPHOTO))
    write_reference("colour-bmp-v5-prophoto.bmp", decoded("colour-bmp-v5-prophoto.bmp", "RGB"), PROPHOTO)


def lab_jp2():
    """A JP2 of CIELab (enumerated space 14, default ranges: L* over 0..255, a* and b* as
    (v - 128) × 170 / 255 and (v - 96) × 200 / 255) and its reference from the same Lab values."""
    samples, lab8 = Image.new("RGB", (W, H)), Image.new("LAB", (W, H))
    for y in range(H):
        for x in range(W):
            L = 10 + 85 * x / (W - 1)
            a = -60 + 120 * ((x * 7 + y * 3) % W) / (W - 1)
            b = -60 + 120 * y / (H - 1)
            v = (round(L * 255 / 100), round(a * 255 / 170 + 128), round(b * 255 / 200 + 96))
            samples.putpixel((x, y), v)
            L, a, b = v[0] * 100 / 255, (v[1] - 128) * 170 / 255, (v[2] - 96) * 200 / 255
            lab8.putpixel((x, y), (round(L * 2.55), round(a + 128), round(b + 128)))
    buffer = io.BytesIO()
    samples.save(buffer, "JPEG2000", irreversible=False)
    out = b""
    for kind, payload in boxes(buffer.getvalue()):
        if kind == b"jp2h":
            payload = b"".join(box(b"colr", b"\x01\x00\x00" + struct.pack(">I", 14)) if k == b"colr" else box(k, p)
                               for k, p in boxes(payload))
        out += box(kind, payload)
    write("colour-jp2-lab.jp2", out)
    transform = ImageCms.buildTransform(ImageCms.createProfile("LAB"), SRGB, "LAB", "RGB",
                                        renderingIntent=ImageCms.Intent.PERCEPTUAL)
    with open(os.path.join(HERE, "colour-jp2-lab.jp2.srgb.rgba"), "wb") as f:
        f.write(ImageCms.applyTransform(lab8, transform).convert("RGBA").tobytes())


def bmp_v5_with_profile(img, profile):
    """A 24-bit bottom-up BMP with a version 5 header whose profile follows the pixels."""
    w, h = img.size
    rows = b"".join(
        b"".join(bytes(img.getpixel((x, y))[::-1]) for x in range(w)) + b"\0" * ((-3 * w) % 4)
        for y in reversed(range(h))
    )
    header = struct.pack("<IiiHHIIiiII", 124, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    header += b"\0" * 16 + struct.pack("<I", 0x4D424544) + b"\0" * 48
    header += struct.pack("<IIII", 4, 124 + len(rows), len(profile), 0)
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows) + len(profile), 0, 0, 14 + len(header))
    return file_header + header + rows + profile


def boxes(data):
    at = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        yield kind, data[at + 8 : at + length]
        at += length


def box(kind, payload):
    return struct.pack(">I", len(payload) + 8) + kind + payload


def jp2_with_icc(jp2, profile):
    out = b""
    for kind, payload in boxes(jp2):
        if kind == b"jp2h":
            inner = b""
            for k, p in boxes(payload):
                inner += box(b"colr", b"\x02\x00\x00" + profile) if k == b"colr" else box(k, p)
            payload = inner
        out += box(kind, payload)
    return out


if __name__ == "__main__":
    main()
