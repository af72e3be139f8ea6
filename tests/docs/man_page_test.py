#!/usr/bin/env python3
"""The manual page says what --help says: man_page_test.py PROGRAM PAGE.

Every paragraph of the help text, and every row of its tables (a row with its
continuation lines), must stand in the rendered page word for word (blanks
collapsed); one-word headings such as "Usage:" are the page's own sections.
The first paragraph is the page's NAME line, the version its footer.
"""
import re
import subprocess
import sys


def normalized(text):
    return " ".join(text.split())


def help_items(help_text, version):
    items = []
    for paragraph in help_text.strip("\n").split("\n\n"):
        lines = paragraph.split("\n")
        if not any(line.startswith("  ") for line in lines):
            items.append(normalized(paragraph))
            continue
        for line in lines:
            if not line.startswith(" "):
                if not re.fullmatch(r"\w+:", line):
                    items.append(normalized(line))
            elif line.startswith("  ") and not line.startswith("   "):
                items.append(normalized(line))
            else:
                items[-1] += " " + normalized(line)
    items[0] = items[0].replace(f"TarnvexApi {version} - ", "TarnvexApi - ", 1)
    return items


def rendered(page):
    # One line per paragraph and no hyphenation: the blanks are all that differ.
    result = subprocess.run(
        ["groff", "-man", "-Tascii", "-rLL=5000n", "-rHY=0", "-P-c", "-P-b", "-P-o", "-P-u", "-ww", page],
        capture_output=True, text=True, check=True)
    if result.stderr:
        sys.exit(f"groff warns about {page}:\n{result.stderr}")
    return normalized(result.stdout)


def main():
    program, page = sys.argv[1:]
    version = subprocess.run([program, "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    try:
        text = rendered(page)
    except FileNotFoundError:
        sys.exit("groff is missing (Debian: groff-base, which scripts/setup.sh installs)")
    missing = [item for item in help_items(help_text, version) if item not in text]
    if f"TarnvexApi {version}" not in text:
        missing.append(f"the version in the footer: TarnvexApi {version}")
    if missing:
        sys.exit(f"{page} lacks what --help says:\n" + "\n".join(f"  {item}" for item in missing))
    print(f"man page: {page} says what --help says")


main()
