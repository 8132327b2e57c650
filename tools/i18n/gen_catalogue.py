#!/usr/bin/env python3
"""Generates the compiled catalogue from i18n/catalogue/*.txt.

Usage: gen_catalogue.py OUT_DIR
Writes OUT_DIR/catalogue_data.cpp (one sorted CatalogueEntry array per language) and
OUT_DIR/catalogue_sizes.h (their sizes as constants, so the language table is constant data)."""
import os
import sys
import catalogue as cat


def ident(code):
    return code.replace("-", "_")


def c_string(text):
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif byte < 0x20 or byte == 0x7F or byte == ord("?"):
            out.append("\\%03o" % byte)
        elif byte >= 0x80:
            out.append("\\%03o" % byte)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    data = ["// Generated from i18n/catalogue by tools/i18n/gen_catalogue.py. Do not edit.",
            '#include "i18n/i18n.h"', '#include "catalogue_sizes.h"', ""]
    sizes = ["// Generated from i18n/catalogue by tools/i18n/gen_catalogue.py. Do not edit.",
             "#pragma once", '#include "i18n/i18n.h"', ""]
    for code in cat.LANGUAGES:
        entries = sorted(dict(cat.read_catalogue(code)).items(), key=lambda kv: cat.sort_key(kv[0]))
        name = ident(code)
        sizes.append("extern const CatalogueEntry kCatalogue_%s[];" % name)
        sizes.append("inline constexpr std::int32_t kCatalogueSize_%s = %d;" % (name, len(entries)))
        data.append("extern const CatalogueEntry kCatalogue_%s[] = {" % name)
        for key, value in entries:
            data.append("    {%s, %s}," % (c_string(key), c_string(value)))
        if not entries:
            data.append("    {nullptr, nullptr},")
        data.append("};")
        data.append("")
    write_if_changed(os.path.join(out_dir, "catalogue_sizes.h"), "\n".join(sizes) + "\n")
    write_if_changed(os.path.join(out_dir, "catalogue_data.cpp"), "\n".join(data) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
