#!/usr/bin/env python3
"""Checks the links of the Markdown pages of the source tree: every relative link must lead to a
file or folder, and every #anchor to a heading of the page it names (GitHub's rule for heading
anchors); and every page in doc/ must be linked from README.md itself, one link away.

    check_links.py SOURCE_DIR

Prints each fault as FILE:LINE: ... and exits 1 when there is one.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from source_tree import report, source_files  # noqa: E402

LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
FENCE = re.compile(r'^\s{0,3}(```|~~~)')
CODE_SPAN = re.compile(r'(`+)(.+?)\1')


def lines_outside_fences(path):
    """Yields (line number, text) of the lines outside fenced code blocks."""
    in_fence = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if FENCE.match(line):
                in_fence = not in_fence
            elif not in_fence:
                yield number, line


def prose_lines(path):
    """Yields (line number, text) of the lines outside code blocks, code spans blanked."""
    previous_blank = True
    in_indented = False
    for number, line in lines_outside_fences(path):
        blank = not line.strip()
        # An indented code block starts after a blank line; list items' continuation lines
        # are indented too, but never follow a blank line at four spaces in these pages.
        if line.startswith('    ') and (previous_blank or in_indented):
            in_indented = True
            previous_blank = blank
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, CODE_SPAN.sub(lambda m: ' ' * len(m.group(0)), line)


def slug(text):
    text = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', text)  # a link in a heading: its text
    text = text.strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        found = set()
        seen = {}
        for _, line in lines_outside_fences(path):  # a heading's code spans count
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f'{base}-{n}')
        cache[path] = found
    return cache[path]


def check(files, linked_from, guides):
    faults = []
    targets_of = {}
    for page in files:
        base = os.path.dirname(os.path.abspath(page))
        targets_of[os.path.abspath(page)] = set()
        for number, line in prose_lines(page):
            for m in LINK.finditer(line):
                target = m.group(1)
                if re.match(r'^[a-z][a-z0-9+.-]*:', target, re.I):
                    continue  # https:, mailto: ...: not checked here
                path, _, anchor = target.partition('#')
                full = os.path.normpath(os.path.join(base, path)) if path else os.path.abspath(page)
                where = f'{page}:{number}'
                if not os.path.exists(full):
                    faults.append(f'{where}: {target}: no such file or folder')
                    continue
                targets_of[os.path.abspath(page)].add(full)
                if anchor:
                    if not full.endswith('.md'):
                        faults.append(f'{where}: {target}: an anchor into a page that is no Markdown')
                    elif anchor not in anchors(full):
                        faults.append(f'{where}: {target}: {os.path.relpath(full)} has no heading with the anchor #{anchor}')
    if linked_from:
        start = os.path.abspath(linked_from)
        for page in guides:
            full = os.path.abspath(page)
            if full != start and full not in targets_of.get(start, set()):
                faults.append(f'{linked_from}: no link to {page}')
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    os.chdir(argv[1])
    pages = sorted(name for name in source_files('.') if name.endswith('.md'))
    if 'README.md' not in pages:
        print('no README.md in ' + argv[1])
        return 1
    guides = [name for name in pages if os.path.dirname(name) == 'doc']
    return report(check(pages, 'README.md', guides), f'{len(pages)} pages checked')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
