"""Every relative link of the project's documents resolves: the file or folder it names
exists, and an anchor (#...) into a Markdown file names one of that file's headings.

Links are Markdown inline links and images, [text](target) and ![text](target), outside
code blocks and code spans. Anchors follow the rule of GitHub's heading ids: the heading's
text in lower case, with every character that is neither a letter, a digit, a blank, a
hyphen nor an underscore removed, and blanks turned into hyphens; a repeated heading gets
-1, -2, ... appended.
"""

import pathlib
import re

import pytest

SOURCE_TREE = pathlib.Path(__file__).resolve().parents[2]

DOCUMENTS = sorted(
    [SOURCE_TREE / name for name in ("README.md", "ARCHITECTURE.md", "CONTRIBUTING.md", "CHANGELOG.md",
                                     "bench/README.md")]
    + list((SOURCE_TREE / "docs").glob("*.md")))

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The document's lines outside code blocks: fenced ones, and indented ones (four blanks
    or more after a blank line or another such line)."""
    inside_fence = False
    previous_blank_or_code = True
    for line in text.splitlines():
        if FENCE.match(line):
            inside_fence = not inside_fence
            previous_blank_or_code = True
            continue
        if inside_fence:
            continue
        if line.startswith("    ") and previous_blank_or_code:
            continue
        previous_blank_or_code = not line.strip()
        yield line


def anchors(path):
    """The heading ids of a Markdown file."""
    seen = {}
    result = set()
    for line in prose_lines(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def broken_links(document):
    """The links of `document` that do not resolve, each with the reason."""
    problems = []
    text = document.read_text(encoding="utf-8")
    for line in prose_lines(text):
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):  # http:, https:, mailto:
                continue
            path_part, _, anchor = target.partition("#")
            destination = (document.parent / path_part).resolve() if path_part else document
            if not destination.exists():
                problems.append(f"{target}: no such file")
            elif anchor and destination.suffix == ".md" and anchor not in anchors(destination):
                problems.append(f"{target}: no heading #{anchor} in {destination.name}")
    return problems


def test_documents_are_found():
    assert all(document.is_file() for document in DOCUMENTS)
    assert SOURCE_TREE / "docs" / "user-guide.md" in DOCUMENTS


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda path: str(path.relative_to(SOURCE_TREE)))
def test_every_relative_link_resolves(document):
    assert broken_links(document) == []


def test_a_broken_path_and_a_broken_anchor_are_reported(tmp_path):
    (tmp_path / "other.md").write_text("# Other page\n\n## Settings: `parameters.in`\n", encoding="utf-8")
    (tmp_path / "image.png").write_bytes(b"")
    page = tmp_path / "page.md"
    page.write_text(
        "# Page\n\n"
        "[fine](other.md#settings-parametersin) ![fine](image.png) [fine](#page) [web](https://example.org/x)\n"
        "[missing file](nowhere.md) [missing anchor](other.md#no-such-heading)\n"
        "`[in code](ignored.md)`\n\n"
        "```\n[in a block](ignored.md)\n```\n\n"
        "    [indented code](ignored.md)\n",
        encoding="utf-8")
    assert broken_links(page) == [
        "nowhere.md: no such file",
        "other.md#no-such-heading: no heading #no-such-heading in other.md",
    ]
