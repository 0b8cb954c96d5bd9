#!/usr/bin/python3
"""Reads a CSV file back twice, as a user's script would, and prints JSON.

"csv": the rows as Python's csv module reads them (all text).
"pandas": the column types pandas infers, the rows with numbers as numbers
(NaN as null), and each time as milliseconds since the epoch, taken from the
text's own UTC offset.
"""
import csv
import json
import math
import sys

import pandas

path = sys.argv[1]
with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))

frame = pandas.read_csv(path, encoding="utf-8", keep_default_na=False, na_values={"value": [""]})


def plain(v):
    if isinstance(v, float):
        return None if math.isnan(v) else v
    if hasattr(v, "item"):
        return v.item()
    return v


times = []
for text in frame["time"]:
    if text == "":
        times.append(None)
    else:
        stamp = pandas.Timestamp(text)
        if stamp.tzinfo is None:
            raise SystemExit("time without offset: " + text)
        times.append(stamp.value // 1000000)

print(json.dumps({
    "csv": rows,
    "pandas": {
        "columns": list(frame.columns),
        "dtypes": {c: str(t) for c, t in frame.dtypes.items()},
        "rows": [[plain(v) for v in row] for row in frame.itertuples(index=False)],
        "times": times,
    },
}))
