#!/usr/bin/env python3
"""Makes a program's manual page from the text its --help prints.

Each program keeps one manual text and prints it for --help; the installed
manual page is made from that output at build time, so the two never drift.
The text is laid out like a manual page on a terminal:

  HEADING              a section: a line at column 0 in capitals
      text             a paragraph line (indented 4); a blank line parts
                       paragraphs
          literal      an indented block within a paragraph, kept as it is
      TERM  text       in list sections, an item: the term, at least two
          more text    blanks, its text; deeper lines continue it, and a
                       term alone on its line takes the deeper lines below

List sections are those named *OPTIONS, *COMMANDS, EXIT STATUS, ENVIRONMENT,
FILES and EXAMPLES. With --command-pages, each item of COMMANDS is a command
whose own page ("PROGRAM help COMMAND") is added in a section COMMAND
DETAILS, leaving out the exit codes the main page already lists.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys

LIST_SECTIONS = ("EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES")
HEADING = re.compile(r"[A-Z][A-Z ]*[A-Z]")
ITEM = re.compile(r"(\S.*?)(?: {2,}(\S.*))?$")

def is_list_section(heading):
    return heading.endswith("OPTIONS") or heading.endswith("COMMANDS") or heading in LIST_SECTIONS

def help_text(program, arguments):
    result = subprocess.run([program] + arguments, capture_output=True, text=True, check=False)
    if result.returncode != 0 or not result.stdout.strip():
        sys.exit(f"manpage: {program} {' '.join(arguments)} ended with {result.returncode}: {result.stderr}")
    return result.stdout

def parse_sections(text):
    """[(heading, [lines])] in their order; text before the first heading is an error."""
    sections = []
    for line in text.rstrip("\n").split("\n"):
        if HEADING.fullmatch(line):
            sections.append((line, []))
        elif not sections:
            sys.exit(f"manpage: text before the first section: {line!r}")
        else:
            sections[-1][1].append(line.rstrip())
    return sections

def indent(line):
    return len(line) - len(line.lstrip(" "))

def escape(text):
    # Backslashes print as themselves; hyphens become the minus sign that
    # options and command names need to be searched for and copied.
    return text.replace("\\", "\\e").replace("-", "\\-")

def text_line(text):
    text = escape(text.strip())
    return "\\&" + text if text.startswith((".", "'")) else text

def render_paragraphs(lines):
    out, literal = [], []

    def flush_literal():
        if literal:
            base = min(indent(line) for line in literal)
            out.extend([".RS", ".nf"] + ["\\&" + escape(line[base:]) for line in literal] + [".fi", ".RE"])
            literal.clear()

    started = False
    for line in lines:
        if not line:
            flush_literal()
            if started:
                out.append(".PP")
                started = False
        elif indent(line) > 4:
            literal.append(line)
        else:
            flush_literal()
            out.append(text_line(line))
            started = True
    flush_literal()
    while out and out[-1] == ".PP":
        out.pop()
    return out

def list_items(lines):
    """The items of a list section as (term, [text lines]); a line that is
    not an item (a closing remark) comes as (None, [line])."""
    items = []
    for number, line in enumerate(lines):
        if not line:
            continue
        following = lines[number + 1] if number + 1 < len(lines) else ""
        if indent(line) > 4 and items and items[-1][0] is not None:
            items[-1][1].append(line.strip())
            continue
        term, text = ITEM.match(line.strip()).groups()
        if text is None and indent(following) <= 4:
            items.append((None, [line.strip()]))
        else:
            items.append((term, [text] if text else []))
    return items

def render_list(items):
    out = []
    for term, text in items:
        if term is None:
            out += [".PP"] + [text_line(line) for line in text]
        else:
            out += [".TP", "\\fB" + escape(term) + "\\fR"] + [text_line(line) for line in text]
    return out

def render_synopsis(lines):
    return [".nf"] + [text_line(line) for line in lines if line] + [".fi"]

def render_section(heading, lines):
    if heading == "NAME":
        return [text_line(" ".join(line.strip() for line in lines if line))]
    if heading == "SYNOPSIS":
        return render_synopsis(lines)
    if is_list_section(heading):
        return render_list(list_items(lines))
    return render_paragraphs(lines)

def command_details(program, commands, main_exits):
    out = [".SH COMMAND DETAILS"]
    for command in commands:
        out.append('.SS "' + escape(command) + '"')
        for heading, lines in parse_sections(help_text(program, ["help", command])):
            # A command page ends by pointing at the general page, which is
            # this page here.
            lines = [line for line in lines if not line or indent(line) > 0]
            if heading == "NAME":
                continue
            if heading == "SYNOPSIS":
                out += render_synopsis(lines)
                continue
            if heading == "DESCRIPTION":
                out.append(".PP")
            else:
                out += [".PP", "\\fI" + heading.capitalize() + "\\fR"]
            if is_list_section(heading):
                items = list_items(lines)
                if heading == "EXIT STATUS":
                    items = [item for item in items if item not in main_exits]
                out += render_list(items)
            else:
                out += render_paragraphs(lines)
    return out

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, help="the built program to ask for --help")
    parser.add_argument("--name", required=True, help="the program's installed name")
    parser.add_argument("--section", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--command-pages", action="store_true")
    args = parser.parse_args()

    sections = parse_sections(help_text(args.program, ["--help"]))
    headings = [heading for heading, _ in sections]
    for required in ("NAME", "SYNOPSIS", "DESCRIPTION"):
        if required not in headings:
            sys.exit(f"manpage: {args.name} --help has no section {required}")

    out = [
        f'.TH {escape(args.name.upper())} {args.section} "" "Palvero {args.version}" "Palvero Manual"',
        # Left-aligned and unhyphenated: option names and paths stay whole.
        ".nh",
        ".ad l",
    ]
    for heading, lines in sections:
        out.append(".SH " + heading)
        out += render_section(heading, lines)
        if heading == "COMMANDS" and args.command_pages:
            commands = [term for term, _ in list_items(lines) if term is not None]
            exits = dict(sections).get("EXIT STATUS", [])
            out += command_details(args.program, commands, list_items(exits))

    text = ("\n".join(out) + "\n").encode("utf-8")
    with open(args.output + ".new", "wb") as page:
        if args.output.endswith(".gz"):
            # As Debian wants manual pages: compressed at the highest level,
            # without a time stamp, so that equal pages give equal files.
            with gzip.GzipFile(fileobj=page, mode="wb", compresslevel=9, mtime=0, filename="") as packed:
                packed.write(text)
        else:
            page.write(text)
    # A failed build must not leave a half-written page behind.
    os.replace(args.output + ".new", args.output)


if __name__ == "__main__":
    main()
