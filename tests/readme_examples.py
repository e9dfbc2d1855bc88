"""Runs the README's examples as printed and compares what they print.

Three forms are checked: a shell block whose lines starting with "$ " are
commands followed by their output; "`quadrantial ARGS` prints `TEXT`" in the
prose; and table rows "| `quadrantial ARGS` | ... | `TEXT` |". Commands run
from the source tree, with ./build/ standing for the build folder under test.

    python3 tests/readme_examples.py SOURCE_DIR BUILD_DIR
"""

import pathlib
import re
import subprocess
import sys


def shell_examples(text):
    """(command, expected output) of every "$ " line in a fenced sh block."""
    for block in re.findall(r"```sh\n(.*?)```", text, re.S):
        lines = block.split("\n")
        for k, line in enumerate(lines):
            if not line.startswith("$ "):
                continue
            output = []
            for following in lines[k + 1:]:
                if following.startswith("$ "):
                    break
                output.append(following)
            while output and output[-1] == "":
                output.pop()
            yield line[2:], "\n".join(output)


def calculator_examples(text):
    """(command, expected output) of the four-argument program's prose and table examples."""
    for args, shown in re.findall(r"`quadrantial ([-\d ]+)` prints `([^`]*)`", text):
        yield "./build/quadrantial " + args, shown
    for args, shown in re.findall(r"^\| `quadrantial ([-\d ]+)` \|.*\| `([^`]*)` \|$", text, re.M):
        yield "./build/quadrantial " + args, shown


def main():
    source, build = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
    text = (source / "README.md").read_text()
    examples = list(shell_examples(text)) + list(calculator_examples(text))
    failures = 0
    for command, expected in examples:
        run = command.replace("./build/", f"{build}/")
        result = subprocess.run(["bash", "-c", run], cwd=source, capture_output=True, text=True,
                                timeout=60)
        printed = result.stdout.rstrip("\n")
        if printed != expected:
            failures += 1
            print(f"README example: {command}\n  expected:\n{expected}\n  printed:\n{printed}\n"
                  f"  stderr: {result.stderr}", file=sys.stderr)
    print(f"{len(examples) - failures} passed, {failures} failed")
    if not examples:
        print("no README examples found", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
