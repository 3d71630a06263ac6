#!/usr/bin/env python3
"""Checks the relative links of the README and docs/: each names a file of the
tree and, after a '#', a heading of that Markdown file (GitHub's anchors: lower
case, punctuation dropped, blanks as '-'). Prints each broken link by file and
line; exits 1 if there is one.
Usage: check_doc_links.py [ROOT]"""
import pathlib, re, sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
link = re.compile(r'\]\(([^)\s]+)\)')


def anchors(md):
    found = set()
    for line in md.read_text(encoding='utf-8').splitlines():
        m = re.match(r'#+\s+(.*)', line)
        if m:
            text = re.sub(r'[`*_]', '', m.group(1)).strip().lower()
            found.add(re.sub(r'\s', '-', re.sub(r'[^\w\s-]', '', text)))
    return found


broken = checked = 0
for doc in [root / 'README.md', *sorted((root / 'docs').glob('*.md'))]:
    for number, line in enumerate(doc.read_text(encoding='utf-8').splitlines(), 1):
        for target in link.findall(line):
            if re.match(r'[a-z]+:', target):
                continue  # a URL, not a file of the tree
            checked += 1
            path, _, anchor = target.partition('#')
            file = (doc.parent / path).resolve() if path else doc
            problem = None
            if not file.exists():
                problem = 'no such file'
            elif anchor and (file.suffix != '.md' or anchor not in anchors(file)):
                problem = 'no such heading'
            if problem:
                broken += 1
                print(f'{doc.relative_to(root)}:{number}: {target}: {problem}')
print(f'{checked} relative links, {broken} broken')
sys.exit(1 if broken else 0)
