#!/usr/bin/env python3
"""Reads the file check's JSON, CSV and HTML reports as programs outside the product do.

usage: read_reports.py <report.json> <report.csv> <report.html> <paths.json>

paths.json holds the full paths of the checked files in report order. Every problem is printed on
its own line; the exit code is 1 when there is any, 0 otherwise.

- JSON: Python's json module with no NaN or Infinity accepted; the paths come back exactly; a
  value is null or a finite number.
- CSV: Python's csv module; every row has the header's number of cells; the paths come back
  exactly; no cell a spreadsheet would evaluate (one starting with "=", "+", "-" or "@") except
  a number or the report's "-inf".
- HTML: Python's html.parser; only the report's own elements and attributes; each section's
  heading is the file's name and its next paragraph the full path, as text.
"""
import csv
import io
import json
import math
import os
import sys
from html.parser import HTMLParser

REPORT_ELEMENTS = {"html", "meta", "title", "style", "h1", "h2", "section", "p", "strong", "br", "small",
                   "table", "tr", "th", "td"}
REPORT_ATTRIBUTES = {("html", "lang"), ("meta", "charset"), ("meta", "name"), ("meta", "content"),
                     ("strong", "class"), ("td", "class")}
VERDICT_CLASSES = {"within", "outside"}


def read_text(path):
    with open(path, "rb") as stream:
        return stream.read().decode("utf-8")  # strict: malformed UTF-8 raises


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def check_json(path, expected, problems):
    document = json.loads(read_text(path), parse_constant=refuse_constant)
    files = document["files"]
    paths = [entry["file"] for entry in files]
    if paths != expected:
        problems.append("JSON paths differ: %r" % paths)
    for entry in files:
        for measurement in entry["measurements"]:
            value = measurement["value"]
            if value is None:
                continue
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
                problems.append("JSON value of %r is %r" % (entry["file"], value))


def is_number(cell):
    try:
        return math.isfinite(float(cell)) and cell.strip() == cell
    except ValueError:
        return False


def check_csv(path, expected, problems):
    rows = list(csv.reader(io.StringIO(read_text(path), newline=""), strict=True))
    widths = sorted({len(row) for row in rows})
    if widths != [len(rows[0])]:
        problems.append("CSV rows have %s cells" % widths)
    paths = [row[0] for row in rows[1:]]
    if paths != expected:
        problems.append("CSV paths differ: %r" % paths)
    for row in rows[1:]:
        for column, cell in enumerate(row):
            if cell[:1] in ("=", "+", "-", "@") and not (is_number(cell) or cell == "-inf"):
                problems.append("CSV cell %d of %r starts a formula: %r" % (column, row[0], cell))


class ReportParser(HTMLParser):
    def __init__(self, problems):
        super().__init__(convert_charrefs=True)
        self.problems = problems
        self.sections = []  # [heading text, first paragraphs' texts]
        self.open = []
        self.text = None

    def handle_starttag(self, tag, attrs):
        if tag not in REPORT_ELEMENTS:
            self.problems.append("HTML element <%s %r>" % (tag, attrs))
        for name, value in attrs:
            if (tag, name) not in REPORT_ATTRIBUTES or (name == "class" and value not in VERDICT_CLASSES):
                self.problems.append("HTML attribute %s=%r on <%s>" % (name, value, tag))
        if tag == "section":
            self.sections.append(["", []])
        if self.sections and tag in ("h2", "p"):
            self.text = []
        if tag not in ("meta", "br"):
            self.open.append(tag)

    def handle_endtag(self, tag):
        if self.open and self.open[-1] == tag:
            self.open.pop()
        if self.sections and self.text is not None and tag in ("h2", "p"):
            text = "".join(self.text)
            if tag == "h2":
                self.sections[-1][0] = text
            else:
                self.sections[-1][1].append(text)
            self.text = None

    def handle_data(self, data):
        if self.text is not None:
            self.text.append(data)


def check_html(path, expected, problems):
    parser = ReportParser(problems)
    parser.feed(read_text(path))
    parser.close()
    if len(parser.sections) != len(expected):
        problems.append("HTML has %d sections for %d files" % (len(parser.sections), len(expected)))
    for (heading, paragraphs), full_path in zip(parser.sections, expected):
        if heading != os.path.basename(full_path):
            problems.append("HTML heading %r for %r" % (heading, full_path))
        if len(paragraphs) < 2 or paragraphs[1] != full_path:
            problems.append("HTML path paragraph %r for %r" % (paragraphs[1:2], full_path))


def main():
    json_path, csv_path, html_path, paths_path = sys.argv[1:5]
    expected = json.loads(read_text(paths_path))
    problems = []
    for check, path in ((check_json, json_path), (check_csv, csv_path), (check_html, html_path)):
        try:
            check(path, expected, problems)
        except (ValueError, KeyError, IndexError, TypeError, csv.Error) as error:
            problems.append("%s: %s: %s" % (os.path.basename(path), type(error).__name__, error))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
