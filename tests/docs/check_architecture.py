#!/usr/bin/env python3
"""Checks the folder list of doc/ARCHITECTURE.md against the tree.

    check_architecture.py SOURCE_DIR

The section "## Folders" names folders in an indented block, one at the start of a line
(`    src/cli/posix/  what it holds`). Every folder of the tree below src/ and tests/, and the
first two levels elsewhere, must be named there, and every folder named there must exist. Exits 1
with the differences.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from source_tree import report, source_files  # noqa: E402

ENTRY = re.compile(r'^ {4}(\S+/)(?:\s|$)')


def listed_folders(architecture):
    folders = []
    in_section = False
    with open(architecture, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.startswith('## '):
                in_section = line.strip() == '## Folders'
                continue
            m = ENTRY.match(line) if in_section else None
            if m:
                folders.append((number, m.group(1).rstrip('/')))
    return folders


def tree_folders(source):
    folders = set()
    for name in source_files(source):
        folder = os.path.dirname(name)
        while folder:
            parts = folder.split('/')
            if len(parts) <= 2 or parts[0] in ('src', 'tests'):
                folders.add(folder)
            folder = os.path.dirname(folder)
    return folders


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    source = argv[1]
    architecture = os.path.join(source, 'doc', 'ARCHITECTURE.md')
    listed = listed_folders(architecture)
    if not listed:
        print(f'{architecture}: no "## Folders" section with folders in it')
        return 1
    faults = []
    names = set()
    for number, name in listed:
        if name in names:
            faults.append(f'{architecture}:{number}: {name}/ is named twice')
        names.add(name)
        if not os.path.isdir(os.path.join(source, name)):
            faults.append(f'{architecture}:{number}: {name}/ is no folder of the tree')
    for folder in sorted(tree_folders(source) - names):
        faults.append(f'{architecture}: the folder {folder}/ is not named under "## Folders"')
    return report(faults, f'{len(listed)} folders named')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
