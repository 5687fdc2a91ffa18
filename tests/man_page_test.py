#!/usr/bin/python3
"""The manual page says what `ftpman --help` says.

Renders the generated ftpman.1 with man(1) and checks that it sets without a
warning, that every option, environment variable and exit status of --help
is in it as typed (ASCII minus signs, backslashes kept), and that every piece
of the help's text is there word for word, in order. Environment:
FTPMAN_CLI (the program), FTPMAN_MAN_PAGE (the page).
"""
import os
import re
import subprocess
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def words(text):
    return re.findall(r"[a-z0-9_]+", text.lower())


def contains_run(haystack, needle):
    """Whether the list `needle` stands in `haystack` as one contiguous run."""
    n = len(needle)
    return any(haystack[i:i + n] == needle for i in range(len(haystack) - n + 1))


help_text = subprocess.run([os.environ["FTPMAN_CLI"], "--help"], capture_output=True,
                           text=True, check=True).stdout
env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="100")
env.pop("MANPAGER", None)
env.pop("PAGER", None)
rendered = subprocess.run(["man", "--warnings", "-l", os.environ["FTPMAN_MAN_PAGE"]],
                          capture_output=True, text=True, env=env)
page = rendered.stdout
check(rendered.returncode == 0, f"man exited {rendered.returncode}")
check(rendered.stderr == "", f"man warned: {rendered.stderr.strip()}")
check(re.search(r"^NAME\n\s+ftpman - ", page, re.M) is not None, "no NAME line")

names = sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text)) |
               set(re.findall(r"\bFTPMAN_[A-Z_]+\b", help_text)))
check("--folders" in names and "FTPMAN_LIBRARY" in names, f"names read from --help: {names}")
for name in names:
    check(name in page, f"{name} is missing from the page")
for escape in set(re.findall(r"\\[\\a-z0-9]+", help_text)):
    check(escape in page, f"the text {escape} is missing from the page")

exit_line = re.search(r"^Exit status: (.*?)\n\n", help_text, re.M | re.S)
check(exit_line is not None, "--help has no exit status")
if exit_line:
    section = re.search(r"^EXIT STATUS\n(.*?)\n(?=\S)", page, re.M | re.S)
    check(section is not None, "the page has no EXIT STATUS section")
    for status in re.findall(r"(?:^|; )(\d+) ", exit_line.group(1)):
        check(section is not None and re.search(rf"^\s+{status}\s", section.group(1), re.M),
              f"exit status {status} is not an item of EXIT STATUS")

# Every piece of a help line (the columns stand apart by two spaces or more)
# is in the page, word for word; the headings ("Options of get:") are the
# page's own.
page_words = words(page)
for line in help_text.splitlines():
    line = re.sub(r"^[A-Z][a-z]+(?: [a-z]+){0,2}:", "", line)
    for piece in re.split(r"\s{2,}", line.strip()):
        check(not words(piece) or contains_run(page_words, words(piece)),
              f"the page lacks: {piece}")

for failure in failures:
    print("FAIL", failure)
print(f"man page: {len(failures)} failed")
sys.exit(1 if failures else 0)
