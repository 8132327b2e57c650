"""Shared code of the catalogue tools: the language list, the catalogue file format, the key
extractor and the printf-conversion reader.

Catalogue files: i18n/catalogue/<code>.txt, UTF-8, one entry a line: KEY<TAB>VALUE, sorted by the
key's UTF-8 bytes. Backslash escapes keep every entry on one line: \\\\ \\n \\r \\t and \\xHH for
other control characters (the context separator U+0004 is written \\x04)."""

import os
import re
import sys

LANGUAGES = ["en", "ja", "zh-cn", "zh-tw", "de", "fr", "es", "nl", "ru", "ms", "vi", "nb", "sv",
             "sk", "ar", "uk", "it", "id", "cs", "th", "tr", "fa", "pt", "pl", "hi"]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CATALOGUE_DIR = os.path.join(ROOT, "i18n", "catalogue")

# Folders whose code ships in the programs; tests and tools are not scanned.
SOURCE_DIRS = ["shell", "i18n", "project", "media", "state", "ui", "render", "editor", "home", "captions", "remux",
               "updater", "automation", "resources", "platform"]
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")

TR_CALLS = ("tr", "trContext", "trFormat", "translate", "translateFormat", "KD_I18N_KEY")
CONTEXT_SEPARATOR = "\x04"


def catalogue_path(code):
    return os.path.join(CATALOGUE_DIR, code + ".txt")


def escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt == "n":
                out.append("\n"); i += 2; continue
            if nxt == "r":
                out.append("\r"); i += 2; continue
            if nxt == "t":
                out.append("\t"); i += 2; continue
            if nxt == "\\":
                out.append("\\"); i += 2; continue
            if nxt == "x" and i + 3 < len(text) + 0:
                out.append(chr(int(text[i + 2:i + 4], 16))); i += 4; continue
        out.append(ch)
        i += 1
    return "".join(out)


def sort_key(text):
    return text.encode("utf-8")


def read_catalogue(code):
    """Returns the list of (key, value) in file order; raises ValueError on a malformed line."""
    entries = []
    path = catalogue_path(code)
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            if line.count("\t") != 1:
                raise ValueError("%s:%d: expected KEY<TAB>VALUE" % (path, number))
            key, value = line.split("\t")
            entries.append((unescape(key), unescape(value)))
    return entries


def write_catalogue(code, entries):
    entries = sorted(entries, key=lambda kv: sort_key(kv[0]))
    path = catalogue_path(code)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        for key, value in entries:
            f.write(escape(key) + "\t" + escape(value) + "\n")
    os.replace(tmp, path)


CONVERSION = re.compile(r"%(?:%|[-+ #0']*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|I64|I32|I|L|z|j|t)?[diouxXeEfFgGaAcsSpn])")


def conversions(text):
    """The printf conversions of a format, in order, without %%."""
    return [m.group(0) for m in CONVERSION.finditer(text) if m.group(0) != "%%"]


# ---------------------------------------------------------------- key extraction

def _is_digit_separator(src, i):
    """Whether the quote at i separates digits of a number (1'048'576) rather than opening a
    character literal: the word it ends begins with a digit."""
    if src[i] != "'":
        return False
    j = i
    while j > 0 and (src[j - 1].isalnum() or src[j - 1] in "_'"):
        j -= 1
    return j < i and src[j].isdigit()


def _strip_comments(src):
    """Blanks out comments, keeping string and character literals and line structure."""
    out = []
    i, n = 0, len(src)
    while i < n:
        c = src[i]
        if c == "/" and i + 1 < n and src[i + 1] == "/":
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and i + 1 < n and src[i + 1] == "*":
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in src[i:j]))
            i = j
        elif (c == '"' or c == "'") and not _is_digit_separator(src, i):
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == "\\" else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "?": "?",
                   "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _decode_literal_body(body):
    out = []
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out.append(ch)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[nxt]); i += 2
        elif nxt == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(body[i + 2:j], 16))); i = j
        elif nxt == "u":
            out.append(chr(int(body[i + 2:i + 6], 16))); i += 6
        elif nxt == "U":
            out.append(chr(int(body[i + 2:i + 10], 16))); i += 10
        elif nxt in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(chr(int(body[i + 1:j], 8))); i = j
        else:
            out.append(nxt); i += 2
    return "".join(out)


_LITERAL = re.compile(r'\s*(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
_ARG_SEPARATOR = re.compile(r"\s*,")
_CALL = re.compile(r"(?<![A-Za-z0-9_.>:])(?:::)?(" + "|".join(TR_CALLS) + r")\s*\(")


def _read_literals(src, pos):
    """Reads one or more adjacent string literals at pos; returns (text, end) or (None, pos)."""
    parts = []
    while True:
        m = _LITERAL.match(src, pos)
        if not m:
            break
        parts.append(_decode_literal_body(m.group(1)))
        pos = m.end()
    if not parts:
        return None, pos
    return "".join(parts), pos


# A declaration or definition of a translation function: its parameter list starts with a type.
_PARAMETERS = re.compile(r"\s*(?:const\b|char16_t\b|char\b|wchar_t\b)")
_DEFINITION = re.compile(r"(?<![A-Za-z0-9_.>:])(?:" + "|".join(TR_CALLS) + r")\s*\(([^()]*)\)\s*(?:const\s*)?\{")
_IDENTIFIER = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_]*)\s*[,)]")
# A stored key: a name, a member or an element of a table, and nothing else (no literal, no ?:).
_STORED_KEY = re.compile(r"\s*[A-Za-z_][A-Za-z0-9_]*(?:\s*(?:\.|->)\s*[A-Za-z_][A-Za-z0-9_]*|\s*\[[^\]\[\"']*\])*\s*[,)]")
_MARKED_KEY = re.compile(r"(?<![A-Za-z0-9_])KD_I18N_KEY\s*\(")


def _blank_literals(src):
    """src with the insides of string and character literals blanked, positions kept, so that
    code-shaped text inside a literal is never taken for code."""
    out = list(src)
    i, n = 0, len(src)
    while i < n:
        if _is_digit_separator(src, i):
            i += 1
            continue
        if src[i] in "\"'":
            quote, i = src[i], i + 1
            while i < n and src[i] != quote:
                step = 2 if src[i] == "\\" else 1
                for k in range(i, min(i + step, n)):
                    if out[k] != "\n":
                        out[k] = " "
                i += step
        i += 1
    return "".join(out)


def _forwarding_bodies(code):
    """(start, end, parameter names) of the body of every translation function defined in code
    (literals blanked): inside it, the function may pass its own key on to another call."""
    bodies = []
    for m in _DEFINITION.finditer(code):
        names = set()
        for param in m.group(1).split(","):
            words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", param)
            if words:
                names.add(words[-1])
        depth, i = 0, m.end() - 1
        while i < len(code):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        bodies.append((m.end(), i, names))
    return bodies


def scan_source(src):
    """The catalogue keys of the translation calls in src, and (line, text) of every call whose key
    is not a string literal: such a key never reaches the catalogue, so it stays untranslated. The
    one exception is a key stored under a name (a variable, a member, an element of a table) in a
    file that marks its stored keys with KD_I18N_KEY, which the extractor reads instead."""
    src = _strip_comments(src)
    code = _blank_literals(src)
    marks_stored_keys = any(not code[:m.start()].rstrip().endswith("#define")
                            for m in _MARKED_KEY.finditer(code))
    keys, non_literal = [], []
    bodies = None
    for m in _CALL.finditer(code):
        name = m.group(1)
        first, pos = _read_literals(src, m.end())
        def report():
            line_end = src.find("\n", m.start())
            non_literal.append((src.count("\n", 0, m.start()) + 1,
                                src[m.start():line_end if line_end >= 0 else len(src)].strip()))

        if first is None:
            line_start = code.rfind("\n", 0, m.start()) + 1
            if _PARAMETERS.match(code, m.end()) or code[line_start:m.start()].lstrip().startswith("#define"):
                continue
            if bodies is None:
                bodies = _forwarding_bodies(code)
            arg = _IDENTIFIER.match(code, m.end())
            if arg and any(a <= m.start() < b and arg.group(1) in names for a, b, names in bodies):
                continue
            if marks_stored_keys and _STORED_KEY.match(code, m.end()):
                continue
            report()
            continue
        if name == "trContext":
            sep = _ARG_SEPARATOR.match(src, pos)
            second = _read_literals(src, sep.end())[0] if sep else None
            if second is None:
                report()
                continue
            keys.append(first + CONTEXT_SEPARATOR + second)
        else:
            keys.append(first)
    return keys, non_literal


def keys_in_source(src):
    return scan_source(src)[0]


def scan_code(root=ROOT):
    """The catalogue keys the shipped code uses, with where each was seen first, and a list of
    "path:line: call" texts for translation calls whose key is not a literal."""
    found, problems = {}, []
    for sub in SOURCE_DIRS:
        base = os.path.join(root, sub)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in ("catalogue",))
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    keys, non_literal = scan_source(f.read())
                for key in keys:
                    found.setdefault(key, rel)
                for line, text in non_literal:
                    problems.append("%s:%d: translation call without a literal key (a key stored under a name needs "
                                    "KD_I18N_KEY in the same file): %s" % (rel, line, text))
    return found, problems


def code_keys(root=ROOT):
    """The set of catalogue keys the shipped code uses, with where each was seen first."""
    return scan_code(root)[0]


def has_hangul(text):
    return any("\uac00" <= ch <= "\ud7a3" or "\u3131" <= ch <= "\u318e" for ch in text)
