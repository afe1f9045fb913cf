"""QR Code symbols from Python, over the libquorvel C library.

    import quorvel
    symbol = quorvel.encode("Hello, world!", level="Q")
    symbol.save("hello.png", scale=8)
    print(symbol)

The library is found through the QUORVEL_LIBRARY environment variable (a path to the file),
otherwise through the dynamic loader's own search (LD_LIBRARY_PATH, the system directories);
never in the current directory.
"""

import ctypes
import os
import sys

__all__ = ["encode", "Symbol", "QuorvelError", "library_version"]

# ---- The C library ---------------------------------------------------------------------------

_OK = 0
_VERSION_TOO_SMALL = 3
_INVALID_ARGUMENT = 4

_LEVELS = {"L": 0, "M": 1, "Q": 2, "H": 3}
_LEVEL_NAMES = "LMQH"
_MODE_NAMES = ("numeric", "alphanumeric", "byte", "kanji")
# encoding= names: for text, how it becomes bytes and segments; for bytes, how they are read.
_FORMS = {"auto": 1, "sjis": 2, "utf8": 3, "8bit": 4}
_FORM_NAMES = {2: "sjis", 3: "utf8", 4: "8bit"}
_FORMATS = {".bmp": 1, ".png": 2, ".svg": 3, ".txt": 4, ".eps": 6, ".pdf": 7}
_FORMAT_NAMES = {"bmp": 1, "png": 2, "svg": 3, "text": 4, "blocks": 5, "eps": 6, "pdf": 7,
                 "ascii": 8, "ansi": 9}


class _EncodeOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("level", ctypes.c_int), ("version", ctypes.c_int),
                ("exact_version", ctypes.c_int), ("mask", ctypes.c_int), ("form", ctypes.c_int),
                ("eci", ctypes.c_int)]


class _Segment(ctypes.Structure):
    _fields_ = [("mode", ctypes.c_int), ("length", ctypes.c_int)]


class _Symbol(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("version", ctypes.c_int), ("level", ctypes.c_int),
                ("mask", ctypes.c_int), ("width", ctypes.c_int),
                ("modules", ctypes.POINTER(ctypes.c_uint8)), ("segment_count", ctypes.c_int),
                ("segments", ctypes.POINTER(_Segment)), ("form", ctypes.c_int),
                ("eci", ctypes.c_int)]


class _WriteOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("scale", ctypes.c_double), ("border", ctypes.c_int),
                ("dark", ctypes.c_uint32), ("light", ctypes.c_uint32), ("dpi", ctypes.c_uint32),
                ("invert", ctypes.c_int)]


_WRITE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_size_t)


def _library_name():
    if sys.platform == "win32":
        return "quorvel.dll"
    if sys.platform == "darwin":
        return "libquorvel.1.dylib"
    return "libquorvel.so.1"


def _load():
    path = os.environ.get("QUORVEL_LIBRARY")
    # A bare name makes the loader search its own path, which leaves out the current directory.
    lib = ctypes.CDLL(path if path else _library_name())
    encoder_p = ctypes.c_void_p
    signatures = {
        "quorvel_status_message": (ctypes.c_char_p, [ctypes.c_int]),
        "quorvel_version": (ctypes.c_char_p, []),
        "quorvel_encode_options_init": (None, [ctypes.POINTER(_EncodeOptions), ctypes.c_size_t]),
        "quorvel_write_options_init": (None, [ctypes.POINTER(_WriteOptions), ctypes.c_size_t]),
        "quorvel_encoder_create": (ctypes.c_int, [ctypes.POINTER(encoder_p)]),
        "quorvel_encoder_destroy": (None, [encoder_p]),
        "quorvel_encode_bytes": (ctypes.c_int, [encoder_p, ctypes.c_char_p, ctypes.c_size_t,
                                                ctypes.POINTER(_EncodeOptions),
                                                ctypes.POINTER(ctypes.POINTER(_Symbol))]),
        "quorvel_encode_text": (ctypes.c_int, [encoder_p, ctypes.c_char_p, ctypes.c_size_t,
                                               ctypes.POINTER(_EncodeOptions),
                                               ctypes.POINTER(ctypes.POINTER(_Symbol))]),
        "quorvel_needed_version": (ctypes.c_int, [encoder_p]),
        "quorvel_format_available": (ctypes.c_int, [ctypes.c_int]),
        "quorvel_write": (ctypes.c_int, [encoder_p, ctypes.c_int, ctypes.POINTER(_WriteOptions),
                                         _WRITE_CALLBACK, ctypes.c_void_p]),
        "quorvel_save": (ctypes.c_int, [encoder_p, ctypes.c_int, ctypes.POINTER(_WriteOptions),
                                        ctypes.c_char_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


_lib = _load()


class QuorvelError(Exception):
    """A failure reported by the library: `status` is its code, the text its message."""

    def __init__(self, status, detail=""):
        self.status = status
        message = _lib.quorvel_status_message(status).decode("ascii")
        super().__init__(message + detail)


def library_version():
    """The loaded library's version, such as "1.0.0.1"."""
    return _lib.quorvel_version().decode("ascii")


def _check(status, detail=""):
    if status != _OK:
        raise QuorvelError(status, detail)


def _colour(value):
    """0xRRGGBBAA from "#rgb", "#rrggbb", "#rrggbbaa" or a 3- or 4-tuple of 0..255."""
    if isinstance(value, str) and value.startswith("#"):
        digits = value[1:]
        if len(digits) == 3:
            digits = "".join(2 * d for d in digits)
        if len(digits) == 6:
            digits += "ff"
        if len(digits) == 8:
            try:
                return int(digits, 16)
            except ValueError:
                pass
    elif isinstance(value, (tuple, list)) and len(value) in (3, 4):
        parts = list(value) + [255] * (4 - len(value))
        if all(isinstance(p, int) and 0 <= p <= 255 for p in parts):
            return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]
    raise QuorvelError(_INVALID_ARGUMENT, ": colour %r (give '#rrggbb' or (r, g, b))" % (value,))


# ---- Symbols ---------------------------------------------------------------------------------


class Symbol:
    """An encoded symbol: `version`, `level`, `mask`, `size` (modules a side), `modules`
    (rows from the top, each a tuple of 0 light / 1 dark from the left) and `segments`
    ((mode, input bytes) pairs). The symbol keeps its own handle, so saving it never
    depends on what was encoded after it."""

    def __init__(self, handle, raw):
        self.version = raw.version
        self.level = _LEVEL_NAMES[raw.level]
        self.mask = raw.mask
        self.size = raw.width
        cells = ctypes.string_at(raw.modules, raw.width * raw.width)
        self.modules = tuple(tuple(cells[y * raw.width:(y + 1) * raw.width])
                             for y in range(raw.width))
        self.segments = tuple((_MODE_NAMES[raw.segments[i].mode], raw.segments[i].length)
                              for i in range(raw.segment_count))
        self.encoding = _FORM_NAMES.get(raw.form, "sjis")
        self.eci = raw.eci or None
        self._handle = handle  # last: a half-made Symbol leaves the handle to its maker

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _lib.quorvel_encoder_destroy(handle)

    def __repr__(self):
        return "<quorvel.Symbol version %d-%s, %d x %d modules, mask %d>" % (
            self.version, self.level, self.size, self.size, self.mask)

    def _options(self, scale, border, dark, light, dpi=0, invert=False):
        options = _WriteOptions()
        _lib.quorvel_write_options_init(ctypes.byref(options), ctypes.sizeof(options))
        options.scale = float(scale)
        options.border = int(border)
        options.dark = _colour(dark)
        options.light = _colour(light)
        options.dpi = int(dpi)
        options.invert = 1 if invert else 0
        return options

    def save(self, path, scale=10, border=4, dark="#000000", light="#ffffff", dpi=0,
             format=None):
        """Writes the symbol to `path` as BMP, PNG, SVG or 1/0 text, chosen by `format`
        ("bmp", "png", "svg", "text", "blocks") or else by the file name's extension. `scale`
        is pixels a module (SVG: its shown width), `border` light modules on each side."""
        path = os.fspath(path)
        if format is None:
            kind = _FORMATS.get(os.path.splitext(path)[1].lower())
        else:
            kind = _FORMAT_NAMES.get(format)
        if kind is None:
            raise QuorvelError(_INVALID_ARGUMENT, ": no image format for %r" % (path,))
        if not 0 <= int(dpi) <= 0xFFFFFFFF or not -2**31 <= int(border) < 2**31:
            raise QuorvelError(_INVALID_ARGUMENT)
        options = self._options(scale, border, dark, light, dpi)
        encoded = path.encode("utf-8", "surrogateescape") if isinstance(path, str) else path
        _check(_lib.quorvel_save(self._handle, kind, ctypes.byref(options), encoded),
               ": %s" % (path if isinstance(path, str) else os.fsdecode(path)))

    def to_bytes(self, format="svg", scale=10, border=4, dark="#000000", light="#ffffff", dpi=0,
                 invert=False):
        """The image as bytes, in any of the formats `save` writes."""
        kind = _FORMAT_NAMES.get(format)
        if kind is None:
            raise QuorvelError(_INVALID_ARGUMENT, ": format %r" % (format,))
        options = self._options(scale, border, dark, light, dpi, invert)
        pieces = []

        def take(_context, data, size):
            pieces.append(ctypes.string_at(data, size))
            return 1

        _check(_lib.quorvel_write(self._handle, kind, ctypes.byref(options),
                                  _WRITE_CALLBACK(take), None))
        return b"".join(pieces)

    def __str__(self):
        """The half-block drawing for a terminal with light text on a dark background."""
        return self.to_bytes("blocks", border=2).decode("utf-8")


def encode(text_or_bytes, level="M", version=None, exact=False, mask=None, encoding="auto",
           eci=False):
    """Encodes a text (str) or bytes into a Symbol.

    level: "L", "M", "Q" or "H". version: the smallest version to use (1..40), or exactly that
    one with exact=True; None for the smallest that fits. mask: 0..7, or None to choose.
    encoding, for a text: "auto" (Shift JIS when every character has a Kanji mode form, else
    UTF-8), "sjis", "utf8" or "8bit" (UTF-8 in one byte segment). For bytes: "auto" reads them
    as the encoder always did (Shift JIS pairs become Kanji); "utf8" and "8bit" as for text.
    eci: start with the designator of the character set (26 UTF-8, 20 Shift JIS).
    Raises QuorvelError with the library's message on every failure."""
    if isinstance(text_or_bytes, str):
        data = text_or_bytes.encode("utf-8", "surrogatepass")
        entry = _lib.quorvel_encode_text
        form = _FORMS.get(encoding)
    elif isinstance(text_or_bytes, (bytes, bytearray, memoryview)):
        data = bytes(text_or_bytes)
        entry = _lib.quorvel_encode_bytes
        form = 0 if encoding == "auto" else _FORMS.get(encoding)
    else:
        raise TypeError("encode() takes a str or bytes, not %s" % type(text_or_bytes).__name__)
    if form is None:
        raise QuorvelError(_INVALID_ARGUMENT, ": encoding %r" % (encoding,))
    if not isinstance(level, str) or level.upper() not in _LEVELS:
        raise QuorvelError(_INVALID_ARGUMENT, ": level %r (give L, M, Q or H)" % (level,))
    options = _EncodeOptions()
    _lib.quorvel_encode_options_init(ctypes.byref(options), ctypes.sizeof(options))
    options.level = _LEVELS[level.upper()]
    for name, value, low, high in (("version", version, 1, 40), ("mask", mask, 0, 7)):
        if value is not None and not (isinstance(value, int) and low <= value <= high):
            raise QuorvelError(_INVALID_ARGUMENT, ": %s %r" % (name, value))
    options.version = version or 0
    options.exact_version = 1 if exact else 0
    options.mask = -1 if mask is None else mask
    options.form = form
    options.eci = 1 if eci else 0

    handle = ctypes.c_void_p()
    _check(_lib.quorvel_encoder_create(ctypes.byref(handle)))
    try:
        raw = ctypes.POINTER(_Symbol)()
        status = entry(handle, data, len(data), ctypes.byref(options), ctypes.byref(raw))
        if status == _VERSION_TOO_SMALL:
            needed = _lib.quorvel_needed_version(handle)
            raise QuorvelError(status, " (version %d)" % needed if needed else "")
        _check(status)
        return Symbol(handle, raw.contents)
    except BaseException:
        _lib.quorvel_encoder_destroy(handle)
        raise
