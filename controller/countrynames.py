#!/usr/bin/env python3
"""Writes the Chinese Traditional country names, by two-letter code, as JSON for the country search.

The names are iso-codes' own translations (Debian's iso-codes package): the English name of each ISO 3166-1
entry looked up in the zh_TW catalogue, and in zh_HK where zh_TW has none.
Usage: countrynames.py ISO_3166_1_JSON LOCALE_DIR OUTPUT
"""
import gettext
import json
import os
import sys


def catalogue(locale_dir, language):
    path = os.path.join(locale_dir, language, "LC_MESSAGES", "iso_3166-1.mo")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as mo:
        return gettext.GNUTranslations(mo)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: countrynames.py ISO_3166_1_JSON LOCALE_DIR OUTPUT")
    iso_path, locale_dir, out_path = sys.argv[1:]
    catalogues = [c for c in (catalogue(locale_dir, "zh_TW"), catalogue(locale_dir, "zh_HK")) if c]
    if not os.path.exists(iso_path) or not catalogues:
        sys.exit("countrynames: iso-codes and its translations are missing: install iso-codes (scripts/setup)")
    with open(iso_path, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
    names = {}
    for country in countries:
        for english in (country.get("common_name"), country.get("name")):
            if not english:
                continue
            chinese = next((c.gettext(english) for c in catalogues if c.gettext(english) != english), None)
            if chinese:
                names[country["alpha_2"]] = chinese
                break
    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(names, f, ensure_ascii=False, sort_keys=True, separators=(",", ":"))
    os.replace(tmp, out_path)
    print("country names: %d Chinese Traditional names -> %s" % (len(names), out_path))


if __name__ == "__main__":
    main()
