"""Each JSON report parses, and its numbers agree with its own digits."""
import json
import math
import subprocess
import sys

program = sys.argv[1]
tables = [
    ("3", "1", "1", "3"),
    ("0", "0", "0", "0"),
    ("0", "5", "0", "7"),
    ("0", "60000", "60000", "0"),
    ("2147483647", "2147483647", "2147483647", "2147483647"),
    ("7", "0", "0", "9"),
]
for table in tables:
    for alternative in ("two-sided", "less", "greater"):
        text = subprocess.run([program, "--json", "--alternative", alternative, *table],
                              check=True, capture_output=True, text=True).stdout
        report = json.loads(text)
        assert report["table"] == dict(zip("abcd", map(int, table))), report["table"]
        assert report["alternative"] == alternative
        for key in ("point", "lower", "upper", "two_tail", "mid_lower", "mid_upper",
                    "mid_two_tail", "p_value"):
            value = report[key]["value"]
            shown = float(report[key]["text"])
            if value is None:
                assert shown == 0.0 and report[key]["log10"] < -307, (table, key, report[key])
            else:
                assert math.isclose(value, shown, rel_tol=1e-5), (table, key, report[key])
print(f"{len(tables) * 3} JSON reports parsed")
