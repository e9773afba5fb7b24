#!/usr/bin/env python3
"""Builds the front end: ui/ sources -> dist/ with the fixed served file names.

The document keeps its text; its two references are pointed at the served names. The style
sheet is minified (comments dropped, whitespace collapsed); the script is copied as written.
Usage: build.py <ui-dir> <dist-dir>
"""
import pathlib
import re
import sys

SCRIPT_NAME = "assets/index-BX7T4ELo.js"
STYLE_NAME = "assets/index-0Y_Rzos9.css"


def minify_css(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"\s+", " ", text)
    text = re.sub(r"\s*([{};:,>])\s*", r"\1", text)
    text = text.replace(";}", "}")
    return text.strip() + "\n"


def main() -> int:
    ui, dist = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    (dist / "assets").mkdir(parents=True, exist_ok=True)
    document = (ui / "index.html").read_text(encoding="utf-8")
    for source, served in (("/src/main.js", SCRIPT_NAME), ("/src/styles.css", STYLE_NAME)):
        if f'"{source}"' not in document:
            sys.exit(f"ui/index.html does not reference {source}")
        document = document.replace(f'"{source}"', f'"/{served}"')
    (dist / "index.html").write_text(document, encoding="utf-8", newline="\n")
    script = (ui / "src" / "main.js").read_text(encoding="utf-8")
    (dist / SCRIPT_NAME).write_text(script, encoding="utf-8", newline="\n")
    style = (ui / "src" / "styles.css").read_text(encoding="utf-8")
    (dist / STYLE_NAME).write_text(minify_css(style), encoding="utf-8", newline="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
