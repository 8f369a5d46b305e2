"""The fenced code blocks of the project's pages (README.md, docs/*.md), for tests that run them
as written."""

from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def fenced_block(page, heading, language):
    """The text of the first ```language block in the section of `page` (a path from the root of
    the tree) under the heading line `heading` ("## A backend recipe"), before the next heading of
    its level or higher. Lines inside fenced blocks are never taken for headings. Raises
    LookupError when there is no such heading or block."""
    level = len(heading) - len(heading.lstrip("#"))
    in_section = False
    fence = None  # the language of the block being read, or None outside blocks
    block = []
    for line in (ROOT / page).read_text(encoding="utf-8").splitlines(keepends=True):
        text = line.rstrip("\n")
        if fence is not None:
            if text == "```":
                if in_section and fence == language:
                    return "".join(block)
                fence = None
            else:
                block.append(line)
        elif text.startswith("```"):
            fence = text[3:]
            block = []
        elif text == heading:
            in_section = True
        elif in_section and text.startswith("#"):
            marks = len(text) - len(text.lstrip("#"))
            if marks <= level and text[marks:marks + 1] == " ":
                break
    raise LookupError(f"no ```{language} block under {heading!r} in {page}")
