#!/usr/bin/python3
"""Reads an XLSX workbook with openpyxl, or the JSON the sqlite3 shell
prints, and compares every row with the JSON Lines rows of the same file.

  export_compare.py xlsx ROWS.jsonl BOOK.xlsx
  export_compare.py sqlite ROWS.jsonl BASE.db   (read with the sqlite3 shell:
                                                 every table its layout
                                                 table names)
Prints the rows compared, or each difference, and exits 1 on any."""
import datetime
import json
import re
import sys


def excel_text(s):
    """A cell's text as Excel shows it: "_xHHHH_" is the character HHHH
    (read left to right, so "_x005F_" is the "_" that keeps a literal
    sequence after it)."""
    if not isinstance(s, str):
        return s
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), s)


def same_xlsx(want, cell):
    """want: the JSON Lines text; cell: what openpyxl reads."""
    if cell is None:
        return want == ""
    if isinstance(cell, datetime.datetime):
        return want == cell.strftime("%Y-%m-%d")
    if isinstance(cell, bool):
        return want == ("1" if cell else "0")
    if isinstance(cell, (int, float)):
        # A number without decimals is its text exactly: one with leading
        # zeros (an agency) must have stayed text.
        if "." not in want:
            return isinstance(cell, int) and want == str(cell) or want == "%d" % cell
        try:
            return float(want) == float(cell)
        except ValueError:
            return False
    return want == cell


def main():
    kind, rows_path, book_path = sys.argv[1:4]
    rows = [json.loads(l) for l in open(rows_path, encoding="utf-8")]
    got = {}  # line -> {column: value}
    if kind == "xlsx":
        import openpyxl
        book = openpyxl.load_workbook(book_path, read_only=True)
        for sheet in book.worksheets:
            it = sheet.iter_rows(values_only=True)
            title = next(it, None)
            if title is None or title[0] != "Linha":
                print("sheet %s: no title row with Linha" % sheet.title)
                return 1
            title = tuple(excel_text(t) for t in title)
            for r in it:
                r = tuple(excel_text(v) for v in r)
                if r[0] in got:
                    print("line %s twice" % r[0])
                    return 1
                got[int(r[0])] = dict(zip(title[1:], r[1:]))
        same = same_xlsx
    else:
        import subprocess

        def query(sql):
            out = subprocess.run(["sqlite3", "-json", book_path, sql], check=True,
                                 capture_output=True).stdout.decode("utf-8")
            return json.loads(out) if out.strip() else []
        for t in query("SELECT tabela FROM layout"):
            name = t["tabela"]
            table = query('SELECT * FROM "%s"' % name.replace('"', '""'))
            for r in table:
                line = r.pop("linha")
                if line in got:
                    print("line %s twice" % line)
                    return 1
                got[line] = r
        same = lambda want, cell: (want == "" if cell is None else
                                   want == str(cell) if isinstance(cell, int) else want == cell)
    bad = 0
    for row in rows:
        line = row["line"]
        if line not in got:
            print("line %d missing" % line)
            bad += 1
            continue
        cells = got.pop(line)
        for name, want in row["fields"].items():
            # SQL's names ignore case: a field named like the line's column
            # has the next one.
            if kind == "sqlite" and name.lower() == "linha":
                name_in = name + "_2"
            else:
                name_in = name
            cell = cells.get(name_in, None)
            if not same(want, cell):
                print("line %d %s: %r, rows say %r" % (line, name, cell, want))
                bad += 1
    for line in got:
        print("line %d not in the rows" % line)
        bad += 1
    print("%d rows compared, %d differences" % (len(rows), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
