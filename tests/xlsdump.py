# Reads an .xls workbook with xlrd and prints it as JSON, for the tests.
#   xlsdump.py FILE [ROW ...]  -- all cells, or only the given rows of each sheet
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
only = [int(r) for r in sys.argv[2:]]
out = []
for sheet in book.sheets():
    rows = only if only else range(sheet.nrows)
    cells = {}
    for r in rows:
        if r < 0 or r >= sheet.nrows:
            continue
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            if cell.ctype == xlrd.XL_CELL_DATE:
                value = list(xlrd.xldate_as_tuple(cell.value, book.datemode))
            else:
                value = cell.value
            row.append({"type": cell.ctype, "value": value, "format": fmt})
        cells[str(r)] = row
    widths = [sheet.colinfo_map[c].width if c in sheet.colinfo_map else None for c in range(sheet.ncols)]
    out.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
                "cells": cells, "widths": widths})
print(json.dumps(out, ensure_ascii=False))
