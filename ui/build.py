#!/usr/bin/env python3
"""Builds the front end: ui/ sources -> dist/ with the fixed served file names.

The served names come from ui/served_names.json, their one source (CMake, the tests and the
benchmarks read it too). The document keeps its text; its two references are pointed at the
served names. The style sheet is minified (comments dropped, whitespace collapsed); the script
is copied as written.
Usage: build.py <ui-dir> <dist-dir>
"""
import json
import pathlib
import re
import sys


def minify_css(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"\s+", " ", text)
    text = re.sub(r"\s*([{};:,>])\s*", r"\1", text)
    text = text.replace(";}", "}")
    return text.strip() + "\n"


def main() -> int:
    ui, dist = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    served_names = json.loads((ui / "served_names.json").read_text(encoding="utf-8"))
    document_name = served_names["document"]
    script_name, style_name = served_names["script"], served_names["style"]
    for name in (document_name, script_name, style_name):
        (dist / name).parent.mkdir(parents=True, exist_ok=True)
    document = (ui / "index.html").read_text(encoding="utf-8")
    for source, served in (("/src/main.js", script_name), ("/src/styles.css", style_name)):
        if f'"{source}"' not in document:
            sys.exit(f"ui/index.html does not reference {source}")
        document = document.replace(f'"{source}"', f'"/{served}"')
    (dist / document_name).write_text(document, encoding="utf-8", newline="\n")
    script = (ui / "src" / "main.js").read_text(encoding="utf-8")
    (dist / script_name).write_text(script, encoding="utf-8", newline="\n")
    style = (ui / "src" / "styles.css").read_text(encoding="utf-8")
    (dist / style_name).write_text(minify_css(style), encoding="utf-8", newline="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
