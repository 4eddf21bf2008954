#!/usr/bin/env python3
"""Every text of the window has its English: the catalogue, brought up to date
with the sources by lupdate in a scratch copy (the reviewed one is left as it
is), holds no text that is new ("unfinished"), gone ("vanished",
"obsolete") or without a translation, no Russian in its English, and the
same placeholders (%1, %2) in both languages; and no Russian text in the
sources is out of the catalogue's reach (a QStringLiteral, not tr()).

Usage: check_catalogue.py --lupdate PATH --catalogue PATH --sources DIR -- LUPDATE_OPTION...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CYRILLIC = re.compile('[\u0400-\u04ff]')
PLACEHOLDER = re.compile(r'%\d+')


def problems(catalogue):
    found = []
    for context in ET.parse(catalogue).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            source = message.findtext('source') or ''
            comment = message.findtext('comment')
            where = f'{name}: "{source}"' + (f' ("{comment}")' if comment else '')
            translation = message.find('translation')
            kind = translation.get('type') if translation is not None else 'missing'
            text = translation.text or '' if translation is not None else ''
            if kind in ('unfinished', 'missing') and not text:
                found.append(f'{where}: no English yet')
            elif kind == 'unfinished':
                found.append(f'{where}: English "{text}" not marked finished')
            elif kind in ('vanished', 'obsolete'):
                found.append(f'{where}: no longer in the sources; remove it')
            elif not text.strip():
                found.append(f'{where}: empty English')
            elif CYRILLIC.search(text):
                found.append(f'{where}: English "{text}" has Cyrillic letters')
            elif sorted(PLACEHOLDER.findall(text)) != sorted(PLACEHOLDER.findall(source)):
                found.append(f'{where}: English "{text}" has other placeholders')
    return found


# A Russian text written as a plain string: lupdate does not see it, so it
# would stay Russian in every language.
PLAIN_RUSSIAN = re.compile(r'(?:QStringLiteral|QLatin1String|QString::fromUtf8)\(\s*"([^"]*[\u0400-\u04ff][^"]*)"')


def plain_russian(folders):
    found = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for file in sorted(files):
                if not file.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(root, file)
                with open(path, encoding='utf-8') as f:
                    for number, line in enumerate(f, 1):
                        code = line.split('//', 1)[0]
                        for text in PLAIN_RUSSIAN.findall(code):
                            found.append(f'{path}:{number}: "{text}" is no tr() text, so it has no English')
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--lupdate', required=True)
    parser.add_argument('--catalogue', required=True)
    parser.add_argument('--sources', required=True, action='append')
    parser.add_argument('options', nargs='*')
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix='tx8catalogue-')
    try:
        copy = os.path.join(scratch, os.path.basename(args.catalogue))
        shutil.copyfile(args.catalogue, copy)
        subprocess.run([args.lupdate, *args.sources, *args.options, '-ts', copy], check=True,
                       stdout=subprocess.DEVNULL)
        found = problems(copy) + plain_russian(args.sources)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if found:
        print(f'{args.catalogue}: {len(found)} text(s) to see to; bring it up to date with '
              '"cmake --build BUILD --target update_translations", then translate:')
        for line in found:
            print('  ' + line)
        return 1
    print(f'{args.catalogue}: every text has its English')
    return 0


if __name__ == '__main__':
    sys.exit(main())
