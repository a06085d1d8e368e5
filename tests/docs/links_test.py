#!/usr/bin/env python3
# Every relative link of README.md and docs/*.md names a file or folder of the tree,
# and every #anchor a heading of the page it points to (GitHub's heading ids).
#   links_test.py [SOURCE_DIR]
import pathlib, re, sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.').resolve()
pages = [root / 'README.md', *sorted((root / 'docs').glob('*.md'))]


def anchors(page):
    ids, seen = set(), {}
    in_code = False
    for line in page.read_text(encoding='utf-8').splitlines():
        if line.startswith('```'):
            in_code = not in_code
        m = None if in_code else re.match(r'#{1,6}\s+(.*)', line)
        if not m:
            continue
        slug = re.sub(r'[^\w\- ]', '', m.group(1).strip().lower()).replace(' ', '-')
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        ids.add(slug if n == 0 else f'{slug}-{n}')
    return ids


bad = []
for page in pages:
    text = re.sub(r'```.*?```', '', page.read_text(encoding='utf-8'), flags=re.S)
    for target in re.findall(r'\]\(([^)\s]+)\)', text):
        if re.match(r'[a-z]+:', target):
            continue
        path, _, anchor = target.partition('#')
        dest = (page.parent / path).resolve() if path else page
        if not dest.exists():
            bad.append(f'{page.relative_to(root)}: {target}: no such file')
        elif anchor and (dest.suffix != '.md' or anchor not in anchors(dest)):
            bad.append(f'{page.relative_to(root)}: {target}: no such heading')
for b in bad:
    print(b)
print(f'{len(pages)} pages, {len(bad)} broken links')
sys.exit(1 if bad else 0)
